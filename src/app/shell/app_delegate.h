#pragma once

#include <QDBusConnection>
#include <QStringList>
#include <functional>
#include <memory>

#include "app/shell/hosted_window.h"
#include "app/shell/window_factory.h"
#include "platform/log/logger.h"

namespace quorvel {

class AppModel;
class AppNotifier;
class ConfigStore;
class Defaults;
class HotkeyMonitor;
class Dictation;
class Scheduler;
class SecureInputMonitor;
class StatusItemController;

// The app's long-lived objects and the launch sequence that wires them, in a fixed order, and
// the hosting of its three windows. GUI thread only.
class AppDelegate {
 public:
  using SettingsTab = WindowFactory::SettingsTab;

  // What the delegate works with; each is made before the delegate and lives as long.
  struct Parts {
    Scheduler& scheduler;
    AppModel& model;
    ConfigStore& config;
    AppNotifier& notifier;
    Defaults& defaults;
    HotkeyMonitor& hotkeys;  // started last in launch; the pipeline hears it
    // Blocked typing, as the pipeline, the status menu and the help window see it.
    SecureInputMonitor& secureInput;
    WindowFactory& windows;
    QDBusConnection bus;  // where a panel's watcher appears
    // With the unregister switch among the arguments: turns the login item off and says true.
    std::function<bool(const QStringList&)> unregisterLoginItem;
    // The dictation pipeline, made during launch; it calls `permissionNeeded` when a dictation
    // was refused for a missing permission.
    std::function<std::unique_ptr<Dictation>(std::function<void()> permissionNeeded)> makePipeline;
    // Told when a panel opens or closes our status item's menu, which it draws itself.
    std::function<void(bool shown)> panelMenuShown;
    // Whether a panel shows status items, once the event loop runs.
    std::function<bool()> trayAvailable;
    // Ends the event loop.
    std::function<void()> quit;
  };

  explicit AppDelegate(Parts parts);
  ~AppDelegate();
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // The launch sequence, once, from the running event loop.
  void didFinishLaunching(const QStringList& arguments);
  // A later launch, or the desktop, asked for the app: settings open when nothing is shown.
  void reopen();

  void showSettings(SettingsTab tab, bool activate);
  void showOnboarding(bool activate);
  void showSecureInputHelp(bool activate);

  StatusItemController* statusItem() const { return statusItem_.get(); }
  HostedWindow* settingsWindow() const { return settingsWindow_.get(); }
  HostedWindow* onboardingWindow() const { return onboardingWindow_.get(); }
  HostedWindow* secureInputHelpWindow() const { return secureInputHelpWindow_.get(); }

 private:
  bool anyWindowVisible() const;

  Parts parts_;
  const Logger log_;
  std::unique_ptr<Dictation> dictation_;
  std::unique_ptr<StatusItemController> statusItem_;
  std::unique_ptr<HostedWindow> settingsWindow_;
  std::unique_ptr<HostedWindow> onboardingWindow_;
  std::unique_ptr<HostedWindow> secureInputHelpWindow_;
  // Posted work and installed handlers check it: they do nothing once the delegate is gone.
  std::shared_ptr<AppDelegate*> self_;
};

}  // namespace quorvel
