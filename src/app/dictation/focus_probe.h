#pragma once

#include <optional>

#include "app/dictation/focused_element.h"

namespace quorvel {

// The element that has the keyboard focus now, for live text's checks that typing still goes
// where it began. GUI thread only.
class FocusProbe {
 public:
  virtual ~FocusProbe() = default;
  // None when nothing has the focus or it cannot be read in time.
  virtual std::optional<FocusedElement> current() const = 0;
};

}  // namespace quorvel
