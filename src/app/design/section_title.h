#pragma once

#include "app/design/themed_label.h"

namespace quorvel {

// A section's heading: the looked-up key, 13 px semibold, in `text`.
class SectionTitle : public ThemedLabel {
  Q_OBJECT

 public:
  explicit SectionTitle(const char* key, QWidget* parent = nullptr);
};

}  // namespace quorvel
