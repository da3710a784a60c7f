/*
 * Paints the status glyph: three rounded level bars plus a state mark on the right. It draws into
 * a transparent premultiplied image whose device pixel ratio is `scale`, so all coordinates below
 * are logical units. A scale of 2, for example, doubles every rectangle in pixels.
 */
#include "app/shell/status_glyph_image.h"

#include <QPainter>

namespace quorvel {

QImage StatusGlyphImage::render(IconState state, const QColor& foreground, const QColor& red, qreal scale) {
  const int px = qRound(size * scale);
  QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);

  QColor bars = foreground;
  // Paused dims the bars to 40% opacity; every other state draws them fully opaque.
  bars.setAlphaF(state == IconState::paused ? 0.4F : 1.0F);
  painter.setBrush(bars);
  for (const QRectF& bar : {QRectF(3, 6.5, 2, 5), QRectF(7, 3, 2, 12), QRectF(11, 5, 2, 8)}) {
    painter.drawRoundedRect(bar, 1, 1);
  }

  // The foreground brush serves the processing, error and paused marks; only recording swaps in
  // `red`.
  painter.setBrush(foreground);
  switch (state) {
    case IconState::idle: break;
    case IconState::recording:
      painter.setBrush(red);
      painter.drawEllipse(QRectF(13.6, 6.8, 4.4, 4.4));
      break;
    case IconState::processing:
      painter.drawEllipse(QRectF(13.6, 13.2, 1.8, 1.8));
      painter.drawEllipse(QRectF(16.0, 13.2, 1.8, 1.8));
      break;
    case IconState::error:
      painter.drawEllipse(QRectF(12.2, 0.8, 5.8, 5.8));
      // Punch the exclamation mark out of the disc.
      painter.setCompositionMode(QPainter::CompositionMode_Clear);
      painter.fillRect(QRectF(14.6, 1.9, 1.0, 2.4), Qt::black);
      painter.fillRect(QRectF(14.6, 4.8, 1.0, 0.9), Qt::black);
      // Restored so that any further painting on this painter blends normally.
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      break;
    case IconState::paused:
      painter.drawRect(QRectF(14.0, 6.0, 1.5, 6.0));
      painter.drawRect(QRectF(16.5, 6.0, 1.5, 6.0));
      break;
  }
  return image;
}

}  // namespace quorvel
