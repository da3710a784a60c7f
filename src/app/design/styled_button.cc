/*
 * Paints a button from its QuorvelButtonStyle and tracks hover itself. Enter and leave set a flag,
 * disabling clears it, and paintEvent draws fill, border, focus ring and label from that flag. The
 * size is the label's width plus padding, and colours are read at paint time, so an appearance
 * change needs only a repaint.
 */
#include "app/design/styled_button.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "app/design/focus_ring.h"
#include "app/design/fonts.h"
#include "app/design/follow_appearance.h"
#include "app/design/palette.h"
#include "app/support/localizer.h"

namespace quorvel {

StyledButton::StyledButton(const char* label, QuorvelButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style) {
  setText(Localizer::tr(label));
  setFont(Fonts::system(13, style_.medium() ? QFont::Medium : QFont::Normal));
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  if (style_.kind == QuorvelButtonStyle::Kind::link) setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  appearance_ = followAppearance([this] { update(); });
}

QSize StyledButton::sizeHint() const {
  const QFontMetrics metrics(font());
  const int labelWidth = metrics.horizontalAdvance(text());
  // For example, a 60 px label on a 28 px secondary button gives 60 + 24 = 84 wide and 28 high. A
  // link is as wide as its label and as high as the font's line.
  const int width = labelWidth + static_cast<int>(std::ceil(2 * style_.horizontalPadding()));
  const int height = style_.fixedHeight() ? static_cast<int>(std::ceil(*style_.fixedHeight())) : metrics.height();
  return {width, height};
}

void StyledButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(QuorvelButtonStyle::opacity(isEnabled(), isDown()));
  const bool hoverLook = QuorvelButtonStyle::hoverLook(isEnabled(), hovering_);
  // Only the border uses this half-pixel inset, so its 1 px pen lands on whole pixels; the fill
  // covers the full rect.
  const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = style_.cornerRadius();

  if (const auto fill = style_.fill(hoverLook)) {
    QColor colour = fill->colour->current();
    colour.setAlphaF(fill->opacity);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, colour);
  }
  if (style_.bordered()) {
    painter.setPen(QPen(Palette::lineStrong().current(), 1));
    // The radius shrinks by the same half pixel, so the border follows the fill's curve.
    painter.drawRoundedRect(body, radius - 0.5, radius - 0.5);
  }
  if (hasFocus() && style_.kind != QuorvelButtonStyle::Kind::link) {
    // 2 inside the edge, in the label's colour, which stands out from every fill, light and dark:
    // one in the text's colour vanishes on the primary buttons' ink. A link is underlined instead.
    paintFocusRing(painter, QRectF(rect()), 2, radius, style_.labelColour().current());
  }

  QFont font = this->font();
  font.setUnderline(style_.underlined(hoverLook) || (hasFocus() && style_.kind == QuorvelButtonStyle::Kind::link));
  painter.setFont(font);
  painter.setPen(style_.labelColour().current());
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

void StyledButton::enterEvent(QEnterEvent* event) {
  // Entering while disabled leaves the flag false, so a disabled button never takes the hover
  // look.
  hovering_ = isEnabled();
  update();
  QAbstractButton::enterEvent(event);
}

void StyledButton::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void StyledButton::changeEvent(QEvent* event) {
  // Disabling under the pointer clears the flag, so the hover look stays off after re-enabling
  // until the pointer enters again.
  if (event->type() == QEvent::EnabledChange && !isEnabled()) hovering_ = false;
  QAbstractButton::changeEvent(event);
}

}  // namespace quorvel
