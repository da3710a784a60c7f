/*
 * Paints a one-pixel divider whose indents come from insets and swap sides under right-to-left
 * layout; it repaints on appearance changes.
 */
#include "app/design/card_divider.h"

#include <QPainter>

#include "app/design/follow_appearance.h"
#include "app/design/palette.h"

namespace quorvel {

CardDivider::CardDivider(double inset, QWidget* parent) : QWidget(parent), inset_(inset) {
  // A fixed height of 1 with expanding width makes it span whatever container holds it.
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  appearance_ = followAppearance([this] { update(); });
}

void CardDivider::paintEvent(QPaintEvent*) {
  const Insets edges = insets(inset_);
  const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
  // Inset 52 gives leading 52 and trailing 16: left 52, right 16 left-to-right, and left 16, right
  // 52 right-to-left.
  const double left = rightToLeft ? edges.trailing : edges.leading;
  const double right = rightToLeft ? edges.leading : edges.trailing;
  QPainter painter(this);
  painter.fillRect(QRectF(left, 0, width() - left - right, 1), Palette::divider().current());
}

}  // namespace quorvel
