#pragma once

#include <cstdint>
#include <optional>

namespace quorvel {

// Which element has the keyboard focus. The accessible object the app in front reports tells
// two fields of one window apart; an app that reports none shows only its X focus window and
// top-level, so there a click into the window or a Tab key may have moved the focus unseen.
struct FocusedElement {
  explicit FocusedElement(std::uint64_t window, std::uint64_t moves = 0,
                          std::optional<std::uint64_t> accessible = std::nullopt)
      : window(window), moves(moves), accessible(accessible) {}

  std::uint64_t window;  // the X focus window and its top-level
  // Clicks into the focused window and Tab keys, counted from some start: a change means the
  // focus may have moved inside the window.
  std::uint64_t moves;
  std::optional<std::uint64_t> accessible;  // the app's focused object, when it reports one

  // Whether `now` is still this element as far as can be told: the same window, and the same
  // accessible object when both have one; else no click or Tab key since.
  bool sameField(const FocusedElement& now) const {
    if (window != now.window) return false;
    if (accessible && now.accessible) return accessible == now.accessible;
    return moves == now.moves;
  }

  friend bool operator==(const FocusedElement&, const FocusedElement&) = default;
};

}  // namespace quorvel
