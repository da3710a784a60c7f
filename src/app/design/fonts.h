#pragma once

#include <QFont>

namespace quorvel {

// The app's fonts. Sizes are device-independent pixels (our design points): a point size would
// grow every text by a third at 96 dpi and nothing would fit its fixed height.
struct Fonts {
  Fonts() = delete;

  // The application font's family at `pixels`, in `weight`.
  static QFont system(int pixels, QFont::Weight weight = QFont::Normal);
  // The system's fixed-width font at `pixels`, regular, tracked by `letterSpacing` pixels.
  static QFont mono(int pixels, double letterSpacing = 0);
};

}  // namespace quorvel
