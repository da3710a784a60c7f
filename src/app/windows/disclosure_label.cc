/*
 * A checkable QAbstractButton that paints itself as a chevron and a title, rotating the chevron
 * while checked. It repaints when the appearance changes. A focus ring is drawn only when focus
 * arrived by Tab or Backtab. An accessibility factory, installed once per process on first
 * construction, reports every DisclosureLabel as an expandable button whose expanded and collapsed
 * states follow isChecked().
 */
#include "app/windows/disclosure_label.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/design/fonts.h"
#include "app/design/follow_appearance.h"
#include "app/design/palette.h"
#include "app/design/focus_ring.h"
#include "app/support/localizer.h"
#include "app/windows/click_accessible.h"

namespace quorvel {
namespace {

// A button, expanded while open.
class DisclosureAccessible final : public ClickAccessible {
 public:
  explicit DisclosureAccessible(DisclosureLabel* label) : ClickAccessible(label, QAccessible::Button) {}
  QAccessible::State state() const override {
    QAccessible::State state = ClickAccessible::state();
    state.expandable = true;
    // expanded and collapsed are both set from the same check, so exactly one is true.
    state.expanded = button()->isChecked();
    state.collapsed = !button()->isChecked();
    return state;
  }
};

QAccessibleInterface* disclosureFactory(const QString&, QObject* object) {
  // Returning null for any other object lets Qt try its other factories.
  if (auto* label = qobject_cast<DisclosureLabel*>(object)) return new DisclosureAccessible(label);
  return nullptr;
}

}  // namespace

DisclosureLabel::DisclosureLabel(const char* title, QWidget* parent) : QAbstractButton(parent) {
  // A function-local static runs its initialiser once, on the first label made.
  static const bool installed = [] {
    QAccessible::installFactory(disclosureFactory);
    return true;
  }();
  (void)installed;
  setText(Localizer::tr(title));
  setCheckable(true);
  setFont(Fonts::system(13));
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The subscription is kept in a member, so it ends with the label.
  appearance_ = followAppearance([this] { update(); });
}

QSize DisclosureLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  // For 100 px of text: 14 + 4 + 100 + 4 = 122 wide. The height is the larger of 14 and the font
  // height, plus 4.
  return {kChevron + kSpacing + metrics.horizontalAdvance(text()) + 4, std::max(kChevron, metrics.height()) + 4};
}

void DisclosureLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = Palette::text2().current();
  // The chevron: › closed, turned to point down while open.
  const QPointF centre(2 + kChevron / 2.0, height() / 2.0);
  painter.translate(centre);
  if (isChecked()) painter.rotate(90);
  QPainterPath chevron;
  chevron.moveTo(-2, -4);
  chevron.lineTo(2, 0);
  chevron.lineTo(-2, 4);
  painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(chevron);
  // Reset so the title is drawn unrotated in widget coordinates.
  painter.resetTransform();

  painter.setFont(font());
  painter.setPen(ink);
  // The text starts at x = 2 + 14 + 4 = 20, clear of the chevron.
  const QRect words = rect().adjusted(2 + kChevron + kSpacing, 0, 0, 0);
  painter.drawText(words, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
  if (hasFocus() && keyboardFocus_) {
    paintFocusRing(painter, QRectF(rect()), 0, 5, Palette::text().current());
  }
}

void DisclosureLabel::focusInEvent(QFocusEvent* event) {
  // The ring shows only when the keyboard moved there.
  keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  QAbstractButton::focusInEvent(event);
}

}  // namespace quorvel
