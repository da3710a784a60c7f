#pragma once

#include <cstdint>

namespace quorvel {

// Which element has the keyboard focus, compared by value. On X11 it stands for the focus window
// and its client's top-level window, so two text fields of one window are the same element.
struct FocusedElement {
  std::uint64_t value = 0;
  friend bool operator==(const FocusedElement&, const FocusedElement&) = default;
};

}  // namespace quorvel
