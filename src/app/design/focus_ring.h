#pragma once

class QColor;
class QPainter;
class QRectF;

namespace quorvel {

// The keyboard focus ring of the app's own controls: a solid line `kFocusRingWidth` wide whose
// outer edge lies `inset` inside `bounds`, its corners `radius` at that edge. Solid and in a
// colour chosen to stand out from the control's fill: a faint dotted line is lost on a fill.
inline constexpr double kFocusRingWidth = 2;
void paintFocusRing(QPainter& painter, const QRectF& bounds, double inset, double radius, const QColor& colour);

}  // namespace quorvel
