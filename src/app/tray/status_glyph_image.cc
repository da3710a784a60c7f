#include "app/tray/status_glyph_image.h"

#include <QPainter>
#include <algorithm>

namespace quorvel {

namespace {

const QColor kPanelInk(255, 255, 255);
const QColor kPanelHalo(0, 0, 0, 217);
// Over the dark halo the paused bars need more than the window glyph's 0.4 to stay apart
// from a dark panel.
constexpr float kPanelPausedBars = 0.6F;

// How big the processing badge's two dots are drawn.
struct ProcessingDots {
  QRectF first;
  QRectF second;
};
// The glyph's own: two 1.8-unit dots beside the third bar's foot.
constexpr ProcessingDots kWindowDots{{13.6, 13.2, 1.8, 1.8}, {16.0, 13.2, 1.8, 1.8}};
// On a panel the dots get their halo, which would swallow 1.8-unit dots at 16 to 24 px: larger,
// further apart, below the third bar.
constexpr ProcessingDots kPanelDots{{11.4, 14.6, 2.6, 2.6}, {15.2, 14.6, 2.6, 2.6}};

QImage paint(IconState state, const QColor& foreground, const QColor& red, qreal scale, float pausedBars,
             const ProcessingDots& dots) {
  const int px = qRound(StatusGlyphImage::size * scale);
  QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);

  QColor bars = foreground;
  bars.setAlphaF(state == IconState::paused ? pausedBars : 1.0F);
  painter.setBrush(bars);
  for (const QRectF& bar : {QRectF(3, 6.5, 2, 5), QRectF(7, 3, 2, 12), QRectF(11, 5, 2, 8)}) {
    painter.drawRoundedRect(bar, 1, 1);
  }

  painter.setBrush(foreground);
  switch (state) {
    case IconState::idle: break;
    case IconState::recording:
      painter.setBrush(red);
      painter.drawEllipse(QRectF(13.6, 6.8, 4.4, 4.4));
      break;
    case IconState::processing:
      painter.drawEllipse(dots.first);
      painter.drawEllipse(dots.second);
      break;
    case IconState::error:
      painter.drawEllipse(QRectF(12.2, 0.8, 5.8, 5.8));
      // Punch the exclamation mark out of the disc.
      painter.setCompositionMode(QPainter::CompositionMode_Clear);
      painter.fillRect(QRectF(14.6, 1.9, 1.0, 2.4), Qt::black);
      painter.fillRect(QRectF(14.6, 4.8, 1.0, 0.9), Qt::black);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      break;
    case IconState::paused:
      painter.drawRect(QRectF(14.0, 6.0, 1.5, 6.0));
      painter.drawRect(QRectF(16.5, 6.0, 1.5, 6.0));
      break;
  }
  return image;
}

// `shape`'s coverage grown by `radius` device pixels, in `colour`.
QImage halo(const QImage& shape, int radius, const QColor& colour) {
  QImage out(shape.size(), QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(shape.devicePixelRatio());
  out.fill(Qt::transparent);
  for (int y = 0; y < shape.height(); ++y) {
    for (int x = 0; x < shape.width(); ++x) {
      int coverage = 0;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          if (dx * dx + dy * dy > radius * radius || !shape.valid(x + dx, y + dy)) continue;
          coverage = std::max(coverage, qAlpha(shape.pixel(x + dx, y + dy)));
        }
      }
      QColor c = colour;
      c.setAlphaF(colour.alphaF() * static_cast<float>(coverage) / 255.0F);
      out.setPixelColor(x, y, c);
    }
  }
  return out;
}

}  // namespace

QImage StatusGlyphImage::render(IconState state, const QColor& foreground, const QColor& red, qreal scale) {
  return paint(state, foreground, red, scale, 0.4F, kWindowDots);
}

QImage StatusGlyphImage::renderForPanel(IconState state, const QColor& red, qreal scale) {
  // The halo follows the whole shape, the paused bars too, and fills the error badge's mark.
  QImage image = halo(paint(state, kPanelInk, red, scale, 1.0F, kPanelDots), std::max(1, qRound(scale)), kPanelHalo);
  QPainter painter(&image);
  painter.drawImage(QPointF(0, 0), paint(state, kPanelInk, red, scale, kPanelPausedBars, kPanelDots));
  return image;
}

}  // namespace quorvel
