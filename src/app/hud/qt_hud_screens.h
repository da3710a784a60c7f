#pragma once

#include "app/hud/hud_screens.h"

namespace quorvel {

// The screens Qt knows and the pointer's position.
class QtHUDScreens final : public HUDScreens {
 public:
  QPoint pointer() const override;
  std::vector<Screen> screens() const override;
  int primary() const override;
};

}  // namespace quorvel
