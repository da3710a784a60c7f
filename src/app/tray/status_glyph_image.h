#pragma once

#include <QColor>
#include <QImage>

#include "app/tray/status_presentation.h"

namespace quorvel {

// The status item's 18 × 18 glyph: three bars and the state's badge, in one foreground colour
// (the recording dot stays red), drawn on a transparent ground.
struct StatusGlyphImage {
  StatusGlyphImage() = delete;

  static constexpr int size = 18;
  static QImage render(IconState state, const QColor& foreground, const QColor& red, qreal scale = 1.0);
  // The glyph for a panel whose colour is unknown (hosts neither tell it nor tint pixmaps): light
  // shapes inside a dark halo, so one of the two stands out on a light panel and on a dark one.
  // The processing dots are larger there, so that the halo leaves two dots to see.
  static QImage renderForPanel(IconState state, const QColor& red, qreal scale = 1.0);
};

}  // namespace quorvel
