#pragma once

#include "app/design/themed_label.h"

namespace quorvel {

// A text ready to show (the caller has localised it), 12 px in `text3`, on as many lines as it
// needs.
class Caption : public ThemedLabel {
  Q_OBJECT

 public:
  explicit Caption(const QString& text, QWidget* parent = nullptr);
};

}  // namespace quorvel
