#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "app/hud/hud_state.h"
#include "app/support/observable.h"
#include "shared/hotkey.h"

namespace quorvel {

// The pill's content, shared by the controller (which writes it) and the view (which redraws on
// every change). GUI thread.
struct HUDModel {
  static constexpr std::size_t kLevelCount = 12;

  Observable<HUDState> state;
  // The last levels, oldest first, as the level provider gave them (normally 0…1).
  Observable<std::vector<float>> levels{std::vector<float>(kLevelCount, 0.0f)};
  Observable<double> elapsed{0.0};  // seconds since the recording started
  // The hotkey that ends a hands-free recording; absent for hold-to-talk.
  Observable<std::optional<Hotkey>> handsFree;

  // Drops the oldest level and appends `level`: always kLevelCount values.
  void push(float level);
};

}  // namespace quorvel
