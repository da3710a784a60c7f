#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/windows/app_picker.h"

namespace quorvel {

// A dialog listing the installed apps by name and icon, several of which may be chosen. The
// entries are read when it opens, so an app installed since the start is there; Quorvel itself
// (`ownId`) is not offered.
class DesktopAppPicker final : public AppPicker {
 public:
  // `dataDirs` as XdgDirs::dataDirs() gives them.
  DesktopAppPicker(std::vector<std::filesystem::path> dataDirs, std::string ownId)
      : dataDirs_(std::move(dataDirs)), ownId_(std::move(ownId)) {}
  void choose(QWidget* parent, Chosen chosen) override;

 private:
  std::vector<std::filesystem::path> dataDirs_;
  std::string ownId_;
};

}  // namespace quorvel
