#pragma once

#include <cstdint>

namespace quorvel {

// Which element has the keyboard focus, compared by value: the accessible object the app in
// front reports, or, for an app that reports none, its X focus window and top-level window (so
// there two text fields of one window are the same element).
struct FocusedElement {
  std::uint64_t value = 0;
  friend bool operator==(const FocusedElement&, const FocusedElement&) = default;
};

}  // namespace quorvel
