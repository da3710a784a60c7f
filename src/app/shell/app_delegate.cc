/*
 * Runs the app's launch sequence over parts handed in by its owner, and hosts the settings,
 * onboarding and help windows. didFinishLaunching wires the notifier's handlers, makes the
 * pipeline and status item, and connects the item's signals to the show methods. It then starts
 * the engine, monitoring, microphone and hotkeys in that order, and finally opens onboarding or
 * settings when needed. Each callback that can outlive a call reaches the delegate through weakly,
 * which reads self_, the cell the destructor clears.
 */
#include "app/shell/app_delegate.h"

#include "app/dictation/hotkey_monitor.h"
#include "app/dictation/secure_input_monitor.h"
#include "app/shell/dictation.h"
#include "app/shell/log_categories.h"
#include "app/tray/status_item_controller.h"
#include "app/state/app_model.h"
#include "app/state/app_notifier.h"
#include "app/state/config_store.h"
#include "app/support/defaults.h"
#include "app/support/localizer.h"
#include "app/support/scheduler.h"

namespace quorvel {
namespace {

// Runs `body` with the delegate while it lives.
template <typename Body>
auto weakly(const std::shared_ptr<AppDelegate*>& self, Body body) {
  // The lambda holds only a weak pointer. It runs body when the cell still exists and still points
  // at a delegate; otherwise the call is dropped without effect.
  return [weak = std::weak_ptr<AppDelegate*>(self), body](auto&&... args) {
    if (const auto self = weak.lock(); self && *self) body(**self, std::forward<decltype(args)>(args)...);
  };
}

}  // namespace

AppDelegate::AppDelegate(Parts parts)
    : parts_(std::move(parts)),
      log_(kLogApp),
      self_(std::make_shared<AppDelegate*>(this)) {}

// Any handler that locks the cell after this sees null and skips its body, even while another
// holder keeps the cell alive.
AppDelegate::~AppDelegate() { *self_ = nullptr; }

void AppDelegate::didFinishLaunching(const QStringList& arguments) {
  // The unregister switch: nothing else runs.
  if (parts_.unregisterLoginItem(arguments)) {
    // Returns before config, notifier or any other part starts.
    parts_.quit();
    return;
  }
  parts_.config.start();
  parts_.notifier.install();
  // A secure-input notice opens the help window; a microphone notice opens the settings on the
  // recording tab.
  parts_.notifier.handlers[AppNotifier::Topic::secureInput] =
      weakly(self_, [](AppDelegate& d) { d.showSecureInputHelp(true); });
  parts_.notifier.handlers[AppNotifier::Topic::microphone] =
      weakly(self_, [](AppDelegate& d) { d.showSettings(SettingsTab::recording, true); });
  // The pipeline must exist before the status item, which is given the pipeline's pause switch.
  dictation_ = parts_.makePipeline(weakly(self_, [](AppDelegate& d) { d.showOnboarding(true); }));
  statusItem_ = std::make_unique<StatusItemController>(
      parts_.model, parts_.config, dictation_->pause(),
      StatusMenu::Windows{.settings = true, .permissions = true, .secureInputHelp = true}, parts_.secureInput,
      parts_.scheduler, parts_.bus);
  StatusItemController* item = statusItem_.get();
  // Each connection uses the item as its context object, so Qt removes it when the item is
  // destroyed.
  QObject::connect(item, &StatusItemController::openSettings, item,
                   weakly(self_, [](AppDelegate& d) { d.showSettings(SettingsTab::general, true); }));
  QObject::connect(item, &StatusItemController::openPermissions, item,
                   weakly(self_, [](AppDelegate& d) { d.showOnboarding(true); }));
  QObject::connect(item, &StatusItemController::openAbout, item,
                   weakly(self_, [](AppDelegate& d) { d.showSettings(SettingsTab::about, true); }));
  QObject::connect(item, &StatusItemController::openSecureInputHelp, item,
                   weakly(self_, [](AppDelegate& d) { d.showSecureInputHelp(true); }));
  // Connected only when the owner supplied a handler.
  if (parts_.panelMenuShown) QObject::connect(item, &StatusItemController::panelMenuShown, item, parts_.panelMenuShown);
  parts_.model.startEngine();
  parts_.model.startMonitoring();
  // The hotkey starts last, once the engine is starting and the microphone is prepared.
  dictation_->prepareMicrophone();
  parts_.hotkeys.start();
  // Onboarding, until it was done once and both permissions are granted.
  const bool shown = parts_.defaults.boolForKey(Defaults::onboardingShown);
  // Any one of three things is enough to open onboarding: it was never finished, accessibility is
  // not granted, or the microphone is not authorized.
  if (!shown || !parts_.model.accessibilityGranted().get() ||
      parts_.model.microphone().get() != Permissions::Microphone::authorized) {
    showOnboarding(true);
  }
  // Without a panel the menu is out of reach: the settings are the way in.
  if (!parts_.trayAvailable()) {
    // Checked after the onboarding decision, so onboarding and settings can both open on the same
    // launch.
    log_.info("No panel shows status items; opening the settings window");
    showSettings(SettingsTab::general, true);
  }
}

bool AppDelegate::anyWindowVisible() const {
  for (const auto* host : {settingsWindow_.get(), onboardingWindow_.get(), secureInputHelpWindow_.get()}) {
    // A host counts only when it has a window and that window is visible; a host whose window was
    // dropped counts as hidden.
    if (host != nullptr && host->window() != nullptr && host->window()->isVisible()) return true;
  }
  return false;
}

void AppDelegate::reopen() {
  if (!anyWindowVisible()) showSettings(SettingsTab::general, true);
}

void AppDelegate::showSettings(SettingsTab tab, bool activate) {
  // Settings are rebuilt on every call: an existing window is closed and dropped, so the requested
  // tab always shows in a fresh view.
  if (settingsWindow_) {
    settingsWindow_->close();
    settingsWindow_->dropWindow();
  }
  settingsWindow_ = std::make_unique<HostedWindow>(
      Localizer::tr("Quorvel Settings"), HostedWindow::Chrome::toolbar,
      [this, tab] { return parts_.windows.settings(tab); }, parts_.scheduler);
  settingsWindow_->show(activate);
}

void AppDelegate::showOnboarding(bool activate) {
  // The onboarding and help hosts are made once and reused; later calls only show them again.
  if (!onboardingWindow_) {
    onboardingWindow_ = std::make_unique<HostedWindow>(
        Localizer::tr("Welcome to Quorvel"), HostedWindow::Chrome::bare,
        [this] {
          return parts_.windows.onboarding(weakly(self_, [](AppDelegate& d) {
            // Marks onboarding as shown before closing it. The next launch then skips onboarding
            // unless a permission is still missing. The host is kept, not dropped.
            d.parts_.defaults.setBool(Defaults::onboardingShown, true);
            if (d.onboardingWindow_) d.onboardingWindow_->close();
          }));
        },
        parts_.scheduler);
  }
  onboardingWindow_->show(activate);
}

void AppDelegate::showSecureInputHelp(bool activate) {
  if (!secureInputHelpWindow_) {
    const QString title = parts_.secureInput.copy().localize("Why Quorvel isn't typing");
    secureInputHelpWindow_ = std::make_unique<HostedWindow>(
        title, HostedWindow::Chrome::bare,
        [this] {
          return parts_.windows.secureInputHelp(weakly(self_, [](AppDelegate& d) {
            if (d.secureInputHelpWindow_) d.secureInputHelpWindow_->close();
          }));
        },
        parts_.scheduler);
  }
  secureInputHelpWindow_->show(activate);
}

}  // namespace quorvel
