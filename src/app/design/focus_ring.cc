#include "app/design/focus_ring.h"

#include <QPainter>
#include <QPen>
#include <QRectF>

namespace quorvel {

void paintFocusRing(QPainter& painter, const QRectF& bounds, double inset, double radius, const QColor& colour) {
  // A pen is centred on its path, so the path sits half the width further in. Inset 1 gives middle
  // 2 and puts the outer edge 1 px in; the corner radius shrinks by the same amount.
  const double middle = inset + kFocusRingWidth / 2;
  painter.save();
  painter.setPen(QPen(colour, kFocusRingWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(bounds.adjusted(middle, middle, -middle, -middle), radius - middle, radius - middle);
  painter.restore();
}

}  // namespace quorvel
