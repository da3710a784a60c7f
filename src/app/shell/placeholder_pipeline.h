#pragma once

#include "app/shell/window_factory.h"

namespace quorvel {

// Stand-in for the onboarding page until it is built: its title and a "Done" button.
class PlaceholderWindows final : public WindowFactory {
 public:
  std::unique_ptr<QWidget> settings(SettingsTab tab) override;
  std::unique_ptr<QWidget> onboarding(std::function<void()> done) override;
  std::unique_ptr<QWidget> secureInputHelp(std::function<void()> close) override;
};

}  // namespace quorvel
