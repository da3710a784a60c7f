/*
 * Draws the switch from its checked, pressed, enabled and focus state on each paint: a rounded
 * track, a knob at one end and a dotted focus ring. Palette colours are read at paint time, and
 * any appearance change triggers a repaint.
 */
#include "app/design/quorvel_switch.h"

#include <QPainter>

#include "app/design/follow_appearance.h"
#include "app/design/palette.h"
#include "app/design/quorvel_button_style.h"
#include "app/support/localizer.h"

namespace quorvel {

QuorvelSwitch::QuorvelSwitch(const char* label, QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setAccessibleName(Localizer::tr(label));
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(kWidth, kHeight);
  appearance_ = followAppearance([this] { update(); });
}

void QuorvelSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(QuorvelButtonStyle::opacity(isEnabled(), isDown()));
  // The track is inset half a pixel so the 1 px outline lands on whole pixels instead of
  // straddling the edge.
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = track.height() / 2;
  // Off, the track's edge and the knob carry the control colour, so both stand out from the card.
  painter.setPen(isChecked() ? Qt::NoPen : QPen(Palette::control().current(), 1));
  painter.setBrush(isChecked() ? Palette::ink().current() : Palette::surface2().current());
  painter.drawRoundedRect(track, radius, radius);

  // The knob is inset 2 px all round, which makes it 18 px at the 22 px height. Off, it sits at x
  // 2; on, it sits at 38 − 2 − 18 = 18.
  const double knob = height() - 4;
  const double x = isChecked() ? width() - 2 - knob : 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(isChecked() ? Palette::onInk().current() : Palette::control().current());
  painter.drawEllipse(QRectF(x, 2, knob, knob));

  if (hasFocus()) {
    QColor ring = Palette::text().current();
    ring.setAlphaF(0.4);
    painter.setPen(QPen(ring, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(track, radius, radius);
  }
}

}  // namespace quorvel
