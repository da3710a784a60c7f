#pragma once

#include "app/design/themed_label.h"

namespace quorvel {

// A string shown as given in the fixed-width font at `size` px, in `text`; selectable so the
// user can copy it.
class MonoText : public ThemedLabel {
  Q_OBJECT

 public:
  MonoText(const QString& text, double size, QWidget* parent = nullptr);

  // Letter spacing in px: large mono text (15 and up) is tracked a little.
  static double tracking(double size) { return size >= 15 ? 0.8 : 0.0; }
};

}  // namespace quorvel
