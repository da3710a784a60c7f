/*
 * Draws a status dot: a circle in the kind's palette colour with a white mark, repainted on
 * appearance changes. A process-wide accessibility factory, installed when the first glyph is
 * built, gives widgets of this class an interface that reports them invisible.
 */
#include "app/design/status_glyph.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <cmath>

#include "app/design/follow_appearance.h"
#include "app/design/palette.h"
#include "app/design/symbols.h"

namespace quorvel {
namespace {

// Reports the glyph as invisible, which screen readers skip.
class HiddenAccessible : public QAccessibleWidget {
 public:
  explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.invisible = true;
    return state;
  }
};

// Qt asks installed factories by class name; returning null for any other class leaves those
// widgets to the default interfaces.
QAccessibleInterface* hiddenGlyphFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("quorvel::StatusGlyph") && object && object->isWidgetType()) {
    return new HiddenAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

}  // namespace

StatusGlyph::StatusGlyph(Kind kind, double size, QWidget* parent) : QWidget(parent), kind_(kind), size_(size) {
  // A function-local static runs the install once, however many glyphs are built.
  static const bool installed = [] {
    QAccessible::installFactory(hiddenGlyphFactory);
    return true;
  }();
  (void)installed;
  // The size is rounded up, so a fractional size such as 15.5 still fits inside a 16 px square.
  const int side = static_cast<int>(std::ceil(size));
  setFixedSize(side, side);
  appearance_ = followAppearance([this] { update(); });
}

const DynamicColor& StatusGlyph::colour(Kind kind) {
  switch (kind) {
    case Kind::ok:
      return Palette::success();
    case Kind::warning:
      return Palette::warning();
    case Kind::error:
      // Error falls through to the return below, which also covers any value outside the enum.
      break;
  }
  return Palette::error();
}

QSize StatusGlyph::sizeHint() const { return size(); }

void StatusGlyph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF circle((width() - size_) / 2, (height() - size_) / 2, size_, size_);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour(kind_).current());
  painter.drawEllipse(circle);
  // The mark is drawn at 0.55 of the diameter, as a bold symbol of that font size would be.
  const double mark = size_ * 0.55;
  const QRectF markBox(circle.center().x() - mark / 2, circle.center().y() - mark / 2, mark, mark);
  Symbols::paint(painter, kind_ == Kind::ok ? u"checkmark" : u"exclamationmark", markBox, Qt::white);
}

}  // namespace quorvel
