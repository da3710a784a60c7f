/*
 * Builds one permission row: a fixed-size icon that repaints when the appearance changes, a title
 * over a wrapping detail label, and a trailing control on the title's line. The constructor lays
 * out the fixed parts once and then calls set. Set can run again whenever the grant changes; each
 * call changes only the detail text and the trailing widget, retiring the previous one before
 * adding the badge or a freshly built action control.
 */
#include "app/windows/permission_row.h"

#include <utility>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/design/discard_later.h"
#include "app/design/fonts.h"
#include "app/design/follow_appearance.h"
#include "app/design/palette.h"
#include "app/design/status_glyph.h"
#include "app/design/symbols.h"
#include "app/design/themed_label.h"
#include "app/support/localizer.h"
#include "app/windows/status_value.h"

namespace quorvel {

// The row's symbol in `text`, as large as a 15 px glyph, centred in 20 × 28.
class PermissionRow::Icon final : public QWidget {
 public:
  explicit Icon(const char* symbol) : symbol_(QString::fromLatin1(symbol)) {
    setFixedSize(20, 28);
    // The subscription is held for the icon's lifetime; each appearance change asks for a repaint,
    // and paintEvent reads the current text colour every time.
    appearance_ = followAppearance([this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    constexpr double side = 17;  // the symbol's box at a 15 px font, as the platform sizes symbols
    // Centres the 17 px box in the 20 × 28 widget: it starts at x = (20 − 17) / 2 = 1.5 and y =
    // (28 − 17) / 2 = 5.5.
    Symbols::paint(painter, symbol_, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                   Palette::text().current());
  }

 private:
  QString symbol_;
  Observable<bool>::Subscription appearance_;
};

namespace {

// "Allowed" beside the ok glyph, one element for accessibility.
QWidget* badge() {
  auto* widget = new StatusValue(StatusGlyph::Kind::ok, Localizer::tr("Allowed"), nullptr, 16);
  widget->setObjectName(QStringLiteral("allowed"));
  // A fixed size policy keeps the badge from stretching along the title line.
  widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return widget;
}

}  // namespace

PermissionRow::PermissionRow(const char* symbol, const char* title, const char* detail, bool granted,
                             std::function<QWidget*()> action, QWidget* parent)
    : QWidget(parent), action_(std::move(action)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 13, 16, 13);
  row->setSpacing(14);
  row->setAlignment(Qt::AlignTop);
  // Top alignment keeps the icon level with the title when the detail wraps onto several lines.
  row->addWidget(new Icon(symbol), 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  topLine_ = new QWidget;
  // The title line is at least as tall as the icon, whether or not a trailing control is on it.
  topLine_->setMinimumHeight(28);
  auto* top = new QHBoxLayout(topLine_);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(12);
  auto* titleLabel = new ThemedLabel(Localizer::tr(title), Fonts::system(14, QFont::Medium), Palette::text(), false);
  titleLabel->setObjectName(QStringLiteral("title"));
  top->addWidget(titleLabel);
  // The stretch pushes the trailing widget, which set adds later, to the right edge.
  top->addStretch(1);
  column->addWidget(topLine_);
  detail_ = new ThemedLabel(QString(), Fonts::system(12), Palette::text3(), true);
  detail_->setObjectName(QStringLiteral("detail"));
  column->addWidget(detail_);
  row->addLayout(column, 1);
  set(detail, granted);
}

void PermissionRow::set(const char* detail, bool granted) {
  detail_->setText(Localizer::tr(detail));
  // Takes the current trailing widget (possibly null) out of trailing_ and hands it to
  // discardLater with the line's layout. When there is no action, the row then holds no pointer to
  // the retired widget.
  discardLater(std::exchange(trailing_, nullptr), topLine_->layout());
  granted_ = granted;
  // Granted shows the badge; otherwise action_ is called anew on each set, and an empty action
  // leaves the right side empty.
  trailing_ = granted ? badge() : (action_ ? action_() : nullptr);
  if (trailing_ != nullptr) static_cast<QHBoxLayout*>(topLine_->layout())->addWidget(trailing_, 0, Qt::AlignVCenter);
}

}  // namespace quorvel
