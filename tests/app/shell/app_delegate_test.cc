/*
 * Tests the delegate's launch and window handling. It builds the delegate from recording classes
 * that each append a step name to one shared vector, then compares that vector with the sequence
 * expected. The fixture's make sets the permissions and the onboarding flag, wires every part into
 * AppDelegate::Parts and returns a delegate that has not launched. Each test then calls
 * didFinishLaunching and drives notification clicks, tray actions or the pipeline's permission
 * callback to see which window each one builds. Running scheduler.runPending and delivering
 * deferred deletes lets closed or replaced windows actually go before the checks.
 */
#include "app/shell/app_delegate.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

#include "app/dictation/hotkey_monitor.h"
#include "app/tray/status_item_controller.h"
#include "app/state/app_notifier.h"
#include "app/support/memory_defaults.h"
#include "app/windows/desktop_app_picker.h"
#include "app/windows/paste_apps_section.h"
#include "platform/desktop/notification_server.h"
#include "fake_dictation.h"
#include "tray_fixture.h"

namespace quorvel {
namespace {

using Calls = std::vector<std::string>;

// Records only the install of the activation handler and keeps that handler in click, so a test
// can fire a notification click by its identifier; checkAllowed answers true at once.
class LoggingServer final : public NotificationServer {
 public:
  explicit LoggingServer(Calls& calls) : calls_(calls) {}
  void checkAllowed(std::function<void(bool)> answer) override { answer(true); }
  void show(const std::string&, const std::string&, const std::string&, Done) override {}
  void close(const std::string&) override {}
  void setActivationHandler(std::function<void(const std::string&)> handler) override {
    calls_.emplace_back("notifier.install");
    click = std::move(handler);
  }
  // Empty until the delegate installs its handler; calling it before launch would throw
  // std::bad_function_call.
  std::function<void(const std::string&)> click;

 private:
  // The fixture declares calls before server_ and notifier, so the vector outlives this reference.
  Calls& calls_;
};

// Records only start, so the launch sequence shows where the hotkeys begin.
class LoggingHotkeys final : public HotkeyMonitor {
 public:
  explicit LoggingHotkeys(Calls& calls) : calls_(calls) {}
  void start() override { calls_.emplace_back("hotkeys.start"); }
  void deliverEarlierThan(double) override {}
  void guardLoneTap(std::uint16_t) override {}

 private:
  Calls& calls_;
};

// Each factory method records "window:" plus its kind; settings appends the tab's integer value,
// so SettingsTab::about arriving as 3 records "window:settings:3".
class LoggingWindows final : public WindowFactory {
 public:
  explicit LoggingWindows(Calls& calls) : calls_(calls) {}
  std::unique_ptr<QWidget> settings(SettingsTab tab) override {
    calls_.push_back("window:settings:" + std::to_string(static_cast<int>(tab)));
    // With settingsPage set, the window is a real PasteAppsSection with its addApp button and
    // picker; otherwise it is a blank widget.
    if (settingsPage) return std::unique_ptr<QWidget>(new PasteAppsSection(*settingsPage));
    return std::make_unique<QWidget>();
  }
  std::unique_ptr<QWidget> onboarding(std::function<void()> done) override {
    calls_.emplace_back("window:onboarding");
    onboardingDone = std::move(done);
    return std::make_unique<QWidget>();
  }
  std::unique_ptr<QWidget> secureInputHelp(std::function<void()>) override {
    calls_.emplace_back("window:help");
    return std::make_unique<QWidget>();
  }
  // Holds the done callback of the most recent onboarding window, since each call replaces it.
  std::function<void()> onboardingDone;
  // When set, the settings show the paste-mode apps with their real picker.
  const SettingsDependencies* settingsPage = nullptr;

 private:
  Calls& calls_;
};

// One launch's starting state. With these defaults (onboarding seen, both permissions, a tray, no
// switch) the launch test expects no window to open.
struct Launch {
  bool unregister = false;
  bool onboardingShown = true;
  bool accessibility = true;
  bool microphone = true;
  bool tray = true;
};

class AppDelegateTest : public ::testing::Test, protected test::TrayFixture {
 protected:
  // The fixture's store starts at once; the delegate's launch must start it, so use a fresh one.
  std::unique_ptr<AppDelegate> make(const Launch& launch) {
    // The permissions are set and the model refreshed before the delegate exists, so the launch
    // reads this state rather than the previous iteration's.
    permissions->accessibility = launch.accessibility;
    permissions->mic = launch.microphone ? Permissions::Microphone::authorized : Permissions::Microphone::denied;
    model->refreshPermissions();
    defaults.setBool(Defaults::onboardingShown, launch.onboardingShown);
    // Every collaborator is the fixture's, so all recorded steps land in the one calls vector.
    AppDelegate::Parts parts{
        .scheduler = scheduler,
        .model = *model,
        .config = store,
        .notifier = notifier,
        .defaults = defaults,
        .hotkeys = hotkeys,
        .secureInput = secureInput,
        .windows = windows,
        .bus = QDBusConnection(QStringLiteral("none")),
        .unregisterLoginItem =
            [this](const QStringList& arguments) {
              // Records whether the switch was given and returns that answer; a true answer makes
              // the launch stop after "quit".
              const bool given = arguments.contains("--unregister-login-item");
              calls.emplace_back(given ? "loginItem.off" : "loginItem.keep");
              return given;
            },
        .makePipeline =
            [this](std::function<void()> permissionNeeded) {
              // Records whether config.json exists when the pipeline is made, so the launch test
              // can check that the store wrote the file before this step.
              calls.push_back(std::string("pipeline, settings file ") +
                              (std::filesystem::exists(storeDir / "config.json") ? "written" : "missing"));
              auto pipeline = std::make_unique<test::FakeDictation>(std::move(permissionNeeded), &calls);
              // The delegate owns the pipeline from here on; pipeline_ is valid only while that
              // delegate lives.
              pipeline_ = pipeline.get();
              return pipeline;
            },
        .panelMenuShown = nullptr,
        .trayAvailable = [launch] { return launch.tray; },
        .quit = [this] { calls.emplace_back("quit"); },
    };
    return std::make_unique<AppDelegate>(std::move(parts));
  }

  // The program name, plus "--unregister-login-item" only when launch.unregister is set.
  QStringList arguments(const Launch& launch) const {
    QStringList args{"Quorvel"};
    if (launch.unregister) args << "--unregister-login-item";
    return args;
  }

  Calls calls;
  test::TempDir storeDir;
  // Not started here; starting it is part of the delegate's launch.
  ConfigStore store{storeDir / "config.json", scheduler, watcher};
  // notifier takes ownership of this server, so server_ stays valid exactly as long as notifier.
  LoggingServer* server_ = new LoggingServer(calls);
  AppNotifier notifier{scheduler, std::unique_ptr<NotificationServer>(server_)};
  MemoryDefaults defaults;
  LoggingHotkeys hotkeys{calls};
  LoggingWindows windows{calls};
  test::FakeDictation* pipeline_ = nullptr;
};

// All 16 combinations of the four flags. The core steps occur every time and in this order;
// onboarding opens when any of its three conditions fails, and settings at tab 0 opens when no
// tray exists. For example, onboarding seen with both permissions but no tray expects the core
// plus "window:settings:0".
TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrderForEveryStartingState) {
  const std::vector<std::string> core{"loginItem.keep", "notifier.install", "pipeline, settings file written",
                                      "microphone.prepare", "hotkeys.start"};
  for (const bool onboardingShown : {false, true}) {
    for (const bool accessibility : {false, true}) {
      for (const bool microphone : {false, true}) {
        for (const bool tray : {false, true}) {
          const Launch launch{false, onboardingShown, accessibility, microphone, tray};
          SCOPED_TRACE(testing::Message() << "shown " << onboardingShown << " typing " << accessibility << " mic "
                                          << microphone << " tray " << tray);
          calls.clear();
          // Removing the file makes "written" prove that this iteration's launch wrote it.
          std::filesystem::remove(storeDir / "config.json");
          // The engine counter carries across iterations, so the check compares against the count
          // before this launch.
          const int warmUps = engine->warmUps;
          auto delegate = make(launch);
          delegate->didFinishLaunching(arguments(launch));
          std::vector<std::string> expected = core;
          if (!(onboardingShown && accessibility && microphone)) expected.emplace_back("window:onboarding");
          if (!tray) expected.emplace_back("window:settings:0");
          EXPECT_EQ(calls, expected);
          EXPECT_EQ(engine->warmUps, warmUps + 1);
          // A status item exists even when trayAvailable answers false.
          ASSERT_NE(delegate->statusItem(), nullptr);
          // Work the launch scheduled runs while this delegate still exists, before the next
          // iteration builds another.
          scheduler.runPending();
        }
      }
    }
  }
}

// Even with onboarding unseen, only the two steps occur: no settings file, no status item and no
// engine warm-up.
TEST_F(AppDelegateTest, TheUnregisterSwitchTurnsTheLoginItemOffAndQuitsBeforeAnythingElse) {
  for (const bool tray : {false, true}) {
    calls.clear();
    const Launch launch{.unregister = true, .onboardingShown = false, .tray = tray};
    auto delegate = make(launch);
    delegate->didFinishLaunching(arguments(launch));
    EXPECT_EQ(calls, (Calls{"loginItem.off", "quit"}));
    EXPECT_FALSE(std::filesystem::exists(storeDir / "config.json"));
    EXPECT_EQ(delegate->statusItem(), nullptr);
    EXPECT_EQ(engine->warmUps, 0);
  }
}

// The "microphone" notification opens settings at tab 1 and the tray's help action opens the help
// window; a notification click then reaches the same help window, and the pipeline's permission
// request reaches onboarding.
TEST_F(AppDelegateTest, HandlersAndThePipelinesPermissionRequestReachTheirWindows) {
  auto delegate = make({});
  delegate->didFinishLaunching(arguments({}));
  calls.clear();

  server_->click("microphone");
  delegate->statusItem()->perform(StatusMenu::Action::showSecureInputHelp);
  EXPECT_EQ(calls, (Calls{"window:settings:1", "window:help"}));
  // Closing the help window and running the scheduler drops it, so the "secure-input" click must
  // build a new one and record "window:help" again.
  delegate->secureInputHelpWindow()->close();
  scheduler.runPending();
  calls.clear();
  server_->click("secure-input");
  EXPECT_EQ(calls, (Calls{"window:help"}));

  calls.clear();
  pipeline_->permissionNeeded();
  EXPECT_EQ(calls, (Calls{"window:onboarding"}));
}

// reopen with no window opens settings at tab 0; showSettings at about with true then builds a new
// window at tab 3, and the first one is deleted.
TEST_F(AppDelegateTest, ReplacingTheSettingsClosesTheOldWindowAndAClosedOneIsDropped) {
  auto delegate = make({});
  delegate->didFinishLaunching(arguments({}));
  calls.clear();
  delegate->reopen();
  QPointer<QWidget> first = delegate->settingsWindow()->window();
  ASSERT_TRUE(first);
  delegate->showSettings(AppDelegate::SettingsTab::about, true);
  scheduler.runPending();
  // The old window goes through deferred deletion, so only after these events does the QPointer
  // first become null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first);
  ASSERT_NE(delegate->settingsWindow()->window(), nullptr);
  EXPECT_EQ(delegate->settingsWindow()->window()->windowTitle(), "Quorvel Settings");
  EXPECT_EQ(calls, (Calls{"window:settings:0", "window:settings:3"}));

  // A visible window: reopening opens nothing more.
  delegate->reopen();
  // Still the two entries from above: reopen built no third window.
  EXPECT_EQ(calls.size(), 2U);

  // Closing and running the scheduler leaves the host holding no window.
  delegate->settingsWindow()->close();
  scheduler.runPending();
  EXPECT_EQ(delegate->settingsWindow()->window(), nullptr);
}

// Calling the stored done callback records the flag in defaults and drops the window; the tray's
// permissions action then builds a fresh one.
TEST_F(AppDelegateTest, OnboardingDoneStoresTheFlagAndTheNextShowBuildsAFreshWindow) {
  auto delegate = make({.onboardingShown = false});
  delegate->didFinishLaunching(arguments({}));
  ASSERT_TRUE(windows.onboardingDone);
  windows.onboardingDone();
  scheduler.runPending();
  EXPECT_TRUE(defaults.boolForKey(Defaults::onboardingShown));
  EXPECT_EQ(delegate->onboardingWindow()->window(), nullptr);
  calls.clear();
  delegate->statusItem()->perform(StatusMenu::Action::showPermissions);
  EXPECT_EQ(calls, (Calls{"window:onboarding"}));
  delegate->onboardingWindow()->dropWindow();
  delegate->onboardingWindow()->dropWindow();  // twice is harmless
}

// Each of three routes replaces the settings window while the modal app picker from addApp is open
// over it. The picker must be destroyed with its old window and the new window must be visible.
TEST_F(AppDelegateTest, TheTraysWindowsAndTheMicrophoneNoticeReplaceTheSettingsUnderAnOpenAppPicker) {
  SettingsDependencies page;
  page.config = &store;
  // An empty list of directories and an empty string; the test then expects a choice of nothing.
  page.appPicker = std::make_shared<DesktopAppPicker>(std::vector<std::filesystem::path>{}, "");
  windows.settingsPage = &page;
  auto delegate = make({});
  delegate->didFinishLaunching(arguments({}));
  const std::vector<std::function<void()>> replacements{
      [&] { delegate->statusItem()->perform(StatusMenu::Action::showSettings); },
      [&] { delegate->statusItem()->perform(StatusMenu::Action::showAbout); },
      [&] { server_->click("microphone"); },
  };
  for (std::size_t i = 0; i < replacements.size(); ++i) {
    SCOPED_TRACE(i);
    // Rebuilds the settings window at the general tab, so each route starts from a window whose
    // picker is open.
    delegate->showSettings(AppDelegate::SettingsTab::general, true);
    QWidget* window = delegate->settingsWindow()->window();
    window->findChild<QAbstractButton*>("addApp")->click();
    // The click returned with the picker still open over its window.
    QPointer<QDialog> picker = window->findChild<QDialog*>("appPicker");
    ASSERT_FALSE(picker.isNull());
    EXPECT_TRUE(picker->isVisible());
    EXPECT_TRUE(picker->isModal());

    replacements[i]();
    scheduler.runPending();
    // The old window and its picker go through deferred deletion, so the check that follows needs
    // these events delivered first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(picker.isNull()) << "the picker outlived its window";
    ASSERT_NE(delegate->settingsWindow()->window(), nullptr);
    EXPECT_TRUE(delegate->settingsWindow()->window()->isVisible());
  }

  // The new window's picker still answers, and a choice of nothing writes nothing.
  QWidget* window = delegate->settingsWindow()->window();
  window->findChild<QAbstractButton*>("addApp")->click();
  auto* picker = window->findChild<QDialog*>("appPicker");
  ASSERT_NE(picker, nullptr);
  // "add" with nothing selected closes the picker, and the store's paste-mode list stays empty.
  picker->findChild<QAbstractButton*>("add")->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window->findChild<QDialog*>("appPicker"), nullptr);
  EXPECT_TRUE(store.config().get().pasteModeApps.empty());
}

}  // namespace
}  // namespace quorvel
