#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/design/login_item_control.h"
#include "app/state/build_info.h"

class QWidget;

namespace quorvel {

class AppModel;
class AppPicker;
class ConfigStore;
class FileRevealer;
class InstalledApps;
class Scheduler;

// What the settings window works with. The pointers are not owned and must outlive every
// window made with them; GUI thread only.
struct SettingsDependencies {
  ConfigStore* config = nullptr;
  AppModel* model = nullptr;
  Scheduler* scheduler = nullptr;
  LoginItemControl loginItem;
  std::shared_ptr<FileRevealer> fileRevealer;
  std::shared_ptr<AppPicker> appPicker;
  std::shared_ptr<const InstalledApps> installedApps;
  // A file `name`.`ext` shipped with the app, or none.
  std::function<std::optional<std::filesystem::path>(std::string_view name, std::string_view ext)> resource;
  BuildInfo buildInfo;
  // Makes the Diagnostics page; a placeholder page when unset.
  std::function<QWidget*()> diagnosticsPage;
};

}  // namespace quorvel
