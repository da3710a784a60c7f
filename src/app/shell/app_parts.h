#pragma once

#include <QDBusConnection>

#include <filesystem>
#include <memory>

#include "app/desktop/desktop.h"
#include "app/dictation/secure_input_monitor.h"
#include "app/shell/app_delegate.h"
#include "app/shell/app_windows.h"
#include "app/state/app_model.h"
#include "app/state/app_notifier.h"
#include "app/state/config_store.h"
#include "app/state/inotify_file_watcher.h"
#include "app/state/login_item.h"
#include "app/state/system_appearance.h"
#include "app/support/file_defaults.h"
#include "app/support/notification_posting.h"

namespace quorvel {

class AppIdentity;
class EngineClientControl;
class Scheduler;

// The app's object graph, made once after the QApplication in the order of its members: each
// uses only those above it, and goes after those below it. The delegate, last, starts them in
// its launch sequence. GUI thread only.
struct AppParts {
  struct Inputs {
    Scheduler& scheduler;
    QDBusConnection bus;
    DesktopDisplay display;  // the X connection opened before Qt, or why there is none
    std::filesystem::path configPath;
    std::filesystem::path defaultsPath;
  };

  explicit AppParts(Inputs inputs);
  AppParts(const AppParts&) = delete;
  AppParts& operator=(const AppParts&) = delete;

  const SystemAppearance appearance;
  std::shared_ptr<EngineClientControl> engine;
  // The installed apps as they are at each question: one installed while the app runs counts.
  std::shared_ptr<const AppIdentity> identity;
  Desktop desktop;
  std::shared_ptr<AppModel> model;
  InotifyFileWatcher watcher;
  ConfigStore config;
  AppNotifier notifier;
  FileDefaults defaults;
  LoginItem loginItem;
  // One monitor of blocked typing for the dictation, the status menu and the help window.
  std::unique_ptr<NotificationPosting> secureNotifier;
  SecureInputMonitor secureInput;
  AppWindows windows;
  AppDelegate delegate;
};

}  // namespace quorvel
