#pragma once

#include <cstdint>
#include <optional>

namespace quorvel {

// Which element has the keyboard focus. The accessible object the app in front reports tells
// two fields of one window apart; an app that reports none shows only its X focus window and
// top-level, so there a click into the window or a Tab key may have moved the focus unseen.
// A busy app reports its new field only once it has worked through the keys queued before the
// click, so a click or Tab key counts as a move whatever the report still says.
struct FocusedElement {
  explicit FocusedElement(std::uint64_t window, std::uint64_t moves = 0,
                          std::optional<std::uint64_t> accessible = std::nullopt)
      : window(window), moves(moves), accessible(accessible) {}

  std::uint64_t window;  // the X focus window and its top-level
  // Clicks into the focused window and Tab keys, counted from some start: a change means the
  // focus may have moved inside the window.
  std::uint64_t moves;
  std::optional<std::uint64_t> accessible;  // the app's focused object, when it reports one

  // Whether `now` is still this element as far as can be told: the same window, no click or Tab
  // key since, and the same accessible object when both have one.
  bool sameField(const FocusedElement& now) const {
    if (window != now.window || moves != now.moves) return false;
    return !accessible || !now.accessible || accessible == now.accessible;
  }

  friend bool operator==(const FocusedElement&, const FocusedElement&) = default;
};

}  // namespace quorvel
