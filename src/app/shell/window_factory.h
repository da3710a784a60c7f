#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "app/windows/settings_tab.h"

namespace quorvel {

// The root views of the app's three windows, made afresh for every window shown.
class WindowFactory {
 public:
  using SettingsTab = quorvel::SettingsTab;

  virtual ~WindowFactory() = default;
  virtual std::unique_ptr<QWidget> settings(SettingsTab tab) = 0;
  // `done` stores that onboarding was shown and closes its window.
  virtual std::unique_ptr<QWidget> onboarding(std::function<void()> done) = 0;
  virtual std::unique_ptr<QWidget> secureInputHelp(std::function<void()> close) = 0;
};

}  // namespace quorvel
