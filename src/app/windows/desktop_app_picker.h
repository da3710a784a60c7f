#pragma once

#include <memory>

#include "app/windows/app_picker.h"

namespace quorvel {

class InstalledApps;

// A dialog listing the installed apps by name and icon, several of which may be chosen.
class DesktopAppPicker final : public AppPicker {
 public:
  explicit DesktopAppPicker(std::shared_ptr<const InstalledApps> apps) : apps_(std::move(apps)) {}
  void choose(QWidget* parent, Chosen chosen) override;

 private:
  std::shared_ptr<const InstalledApps> apps_;
};

}  // namespace quorvel
