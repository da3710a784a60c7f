// The hosted windows on a private X server (1366 × 768, or the short 1024 × 600 of a small
// laptop, by QUORVEL_TEST_SCREEN) whose panel takes the top 30 px. The first-run window, hosted
// by the delegate at launch, lies inside the work area the panel leaves, its "Done" is on screen
// and a click on it there (through the server, as a user's pointer) ends onboarding. The
// settings window lies inside it too, and every page scrolls to its last control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFont>
#include <QScrollArea>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/design/palette.h"
#include "app/design/styled_button.h"
#include "app/dictation/fakes.h"
#include "app/dictation/hotkey_monitor.h"
#include "app/dictation/secure_input_monitor.h"
#include "app/shell/app_delegate.h"
#include "app/tray/status_glyph_image.h"
#include "app/shell/window_factory.h"
#include "app/state/app_model.h"
#include "app/state/app_notifier.h"
#include "app/state/config_store.h"
#include "app/support/localizer.h"
#include "app/support/memory_defaults.h"
#include "app/support/qt_scheduler.h"
#include "app/shell/hosted_window.h"
#include "app/windows/diagnostics_tab.h"
#include "app/windows/onboarding_view.h"
#include "app/windows/self_test_action.h"
#include "app/windows/settings_view.h"
#include "fake_self_test_engine.h"
#include "fake_app_services.h"
#include "fake_file_watcher.h"
#include "fake_dictation.h"
#include "platform/desktop/notification_server.h"
#include "support/desktop/dbus_session.h"
#include "support/desktop/xvfb_session.h"
#include "support/scene/x_driver.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

// The screen size comes from compile definitions. The work area drops the top 30 px: a 1366 × 768
// screen gives a 1366 × 738 area from (0, 30).
constexpr QSize kScreen(QUORVEL_TEST_SCREEN_WIDTH, QUORVEL_TEST_SCREEN_HEIGHT);
constexpr QRect kWorkArea(0, 30, kScreen.width(), kScreen.height() - 30);

// The X display's name, set once by main before any test runs and read by the pointer driver.
std::string& display() {
  static std::string name;
  return name;
}

// Pumps Qt events in slices of at most 10 ms until done answers true or the time (20 s by default)
// runs out, then returns done's answer at that moment.
bool runUntil(const std::function<bool()>& done, int milliseconds = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// Allows notifications and ignores every request.
class SilentServer final : public NotificationServer {
 public:
  void checkAllowed(std::function<void(bool)> answer) override { answer(true); }
  void show(const std::string&, const std::string&, const std::string&, Done) override {}
  void close(const std::string&) override {}
  void setActivationHandler(std::function<void(const std::string&)>) override {}
};

// Monitors nothing; every call returns at once.
class IdleHotkeys final : public HotkeyMonitor {
 public:
  void start() override {}
  void deliverEarlierThan(double) override {}
  void guardLoneTap(std::uint16_t) override {}
};

// The real first-run page; the other windows are not opened here.
class OnboardingOnly final : public WindowFactory {
 public:
  // Only onboarding builds a real page, over the given store, model and scheduler; settings and
  // help return blank widgets.
  OnboardingOnly(ConfigStore& config, AppModel& model, Scheduler& scheduler)
      : config_(config), model_(model), scheduler_(scheduler) {}
  std::unique_ptr<QWidget> settings(SettingsTab) override { return std::make_unique<QWidget>(); }
  std::unique_ptr<QWidget> onboarding(std::function<void()> done) override {
    OnboardingDependencies dependencies;
    dependencies.config = &config_;
    dependencies.model = &model_;
    dependencies.scheduler = &scheduler_;
    // The four login-item callbacks are stubs that return false or do nothing.
    dependencies.loginItem = {[] { return false; }, [](bool) {}, [] { return false; }, [] {}};
    // Draws the idle status glyph in the given foreground, with the palette's current record
    // colour, at the requested scale.
    dependencies.idleGlyph = [](const QColor& foreground, qreal scale) {
      return StatusGlyphImage::render(IconState::idle, foreground, Palette::record().current(), scale);
    };
    return std::make_unique<OnboardingView>(std::move(dependencies), std::move(done));
  }
  std::unique_ptr<QWidget> secureInputHelp(std::function<void()>) override { return std::make_unique<QWidget>(); }

 private:
  ConfigStore& config_;
  AppModel& model_;
  Scheduler& scheduler_;
};

// The parameter decides whether the running apps include AppModel::conflictingAppIDs, so the page
// is checked both without and with the conflict banner.
class HostedOnboardingOnX11 : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<AppDelegate> launch() {
    // The apps are set and permissions refreshed before the delegate is built, so the launch sees
    // this state.
    apps->ids = GetParam() ? AppModel::conflictingAppIDs() : std::vector<std::string>{};
    model->refreshPermissions();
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
        .unregisterLoginItem = [](const QStringList&) { return false; },
        .makePipeline = [](std::function<void()> permissionNeeded) { return std::make_unique<test::FakeDictation>(std::move(permissionNeeded)); },
        .panelMenuShown = nullptr,
        .trayAvailable = [] { return true; },
        .quit = [] {},
    };
    auto delegate = std::make_unique<AppDelegate>(std::move(parts));
    // The test then requires this launch to have opened the onboarding window.
    delegate->didFinishLaunching({QStringLiteral("Quorvel")});
    return delegate;
  }

  QtScheduler scheduler{qApp};
  test::TempDir dir;
  test::FakeFileWatcher watcher;
  std::shared_ptr<test::FakeRunningApps> apps = std::make_shared<test::FakeRunningApps>();
  // Members initialise in declaration order, so apps and scheduler exist before the model that
  // takes them, and store and model exist before windows.
  std::shared_ptr<AppModel> model = AppModel::create(std::make_shared<test::FakeEngine>(),
                                                     std::make_shared<test::FakePermissions>(), apps, scheduler);
  ConfigStore store{dir / "config.json", scheduler, watcher};
  AppNotifier notifier{scheduler, std::make_unique<SilentServer>()};
  MemoryDefaults defaults;
  IdleHotkeys hotkeys;
  FakeSecureProbe secureProbe;
  FakeNotifier secureNotifier;
  SecureInputMonitor secureInput{secureProbe, secureNotifier, scheduler};
  OnboardingOnly windows{store, *model, scheduler};
};

// Without and with the banner of another dictation app, the page's longest ready state.
TEST_P(HostedOnboardingOnX11, LiesInTheWorkAreaAndDoneOnScreenEndsOnboarding) {
  // If the announced work area did not reach Qt, every containment check below would compare
  // against the wrong rectangle, so the test stops here.
  ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), kWorkArea) << "the panel's work area was not seen";
  auto delegate = launch();
  ASSERT_NE(delegate->onboardingWindow(), nullptr);
  QWidget* window = delegate->onboardingWindow()->window();
  ASSERT_NE(window, nullptr);
  // Waits until the window is mapped and exposed, since only then does its frame geometry reflect
  // where the window manager placed it.
  ASSERT_TRUE(runUntil([&] { return window->windowHandle() != nullptr && window->windowHandle()->isExposed(); }));
  EXPECT_TRUE(kWorkArea.contains(window->frameGeometry())) << "window at " << window->frameGeometry().y() << ", "
                                                            << window->frameGeometry().height() << " high";

  auto* done = window->findChild<StyledButton*>(QStringLiteral("onboarding.done"));
  ASSERT_NE(done, nullptr);
  ASSERT_TRUE(done->isEnabled());
  // The button's rectangle in screen coordinates, to compare with the work area.
  const QRect button(done->mapToGlobal(QPoint()), done->size());
  EXPECT_TRUE(kWorkArea.contains(button)) << "Done at " << button.y();
  // The centre of the button, in coordinates relative to the top-level window, since the click is
  // aimed at that window's id.
  const QPoint inside = done->mapTo(window, done->rect().center());
  test::XDriver pointer(display());
  pointer.click(static_cast<std::uint32_t>(window->winId()), inside.x(), inside.y());
  // The click travels through the X server, so this passes only when the button really lies under
  // that point on screen.
  EXPECT_TRUE(runUntil([&] { return defaults.boolForKey(Defaults::onboardingShown); })) << "Done was not clicked";
  EXPECT_TRUE(runUntil([&] { return delegate->onboardingWindow()->window() == nullptr; }));
}

// Runs once without and once with the conflict banner.
INSTANTIATE_TEST_SUITE_P(Conflict, HostedOnboardingOnX11, ::testing::Bool());

// The settings window over the real store and model, each page with its last control: the
// paste list's "Add App…" (shown in paste mode), "Restore Defaults" and "For developers".
class HostedSettingsOnX11 : public ::testing::Test {
 protected:
  HostedSettingsOnX11() {
    // Written before the store starts, so the store reads paste mode and the general page shows
    // the paste list with its "Add App…".
    std::ofstream(dir / "config.json") << R"({"version":1,"insertMode":"paste"})";
    store.start();
    dependencies.config = &store;
    dependencies.model = model.get();
    dependencies.scheduler = &scheduler;
    dependencies.loginItem = {[] { return false; }, [](bool) {}, [] { return false; }, [] {}};
    // Builds a new diagnostics tab each time the page is requested, over this fixture's model,
    // self-test and scheduler, with the login item shown as "Off".
    dependencies.diagnosticsPage = [this] {
      return new DiagnosticsTab({.model = model.get(),
                                 .selfTest = selfTest.get(),
                                 .scheduler = &scheduler,
                                 .microphoneInUse = nullptr,
                                 .loginItem = dependencies.loginItem,
                                 .loginItemStatus = [] { return QStringLiteral("Off"); }});
    };
  }

  QtScheduler scheduler{qApp};
  test::TempDir dir;
  test::FakeFileWatcher watcher;
  std::shared_ptr<AppModel> model =
      AppModel::create(std::make_shared<test::FakeEngine>(), std::make_shared<test::FakePermissions>(),
                       std::make_shared<test::FakeRunningApps>(), scheduler);
  ConfigStore store{dir / "config.json", scheduler, watcher};
  std::shared_ptr<SelfTestAction> selfTest =
      SelfTestAction::create(std::make_shared<test::FakeSelfTestEngine>(), [] { return std::nullopt; }, scheduler);
  SettingsDependencies dependencies;
};

TEST_F(HostedSettingsOnX11, LiesInTheWorkAreaAndEveryPageScrollsToItsLastControl) {
  ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), kWorkArea) << "the panel's work area was not seen";
  // The window's content is built by the factory lambda when show asks for it, always starting at
  // the general tab.
  HostedWindow hosted(QStringLiteral("Quorvel Settings"), HostedWindow::Chrome::toolbar,
                      [this] { return std::make_unique<SettingsView>(dependencies, SettingsTab::general); }, scheduler);
  hosted.show(true);
  QWidget* window = hosted.window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(runUntil([&] { return window->windowHandle() != nullptr && window->windowHandle()->isExposed(); }));
  EXPECT_TRUE(kWorkArea.contains(window->frameGeometry())) << "window at " << window->frameGeometry().y() << ", "
                                                            << window->frameGeometry().height() << " high";
  auto* view = window->findChild<SettingsView*>();
  ASSERT_NE(view, nullptr);
  // Each tab paired with the object name of its last control.
  const struct {
    SettingsTab tab;
    const char* last;
  } pages[] = {{SettingsTab::general, "addApp"},
               {SettingsTab::recording, "restoreDefaults"},
               {SettingsTab::diagnostics, "diagnostics.developer"}};
  for (const auto& page : pages) {
    SCOPED_TRACE(page.last);
    view->select(page.tab);
    QApplication::processEvents();
    // Every page is expected to be a QScrollArea, so the last control can be scrolled into view.
    auto* scroll = qobject_cast<QScrollArea*>(view->page());
    ASSERT_NE(scroll, nullptr);
    QWidget* last = scroll->findChild<QWidget*>(QString::fromLatin1(page.last));
    ASSERT_NE(last, nullptr);
    // The paste list eases in; it is laid out whole once its reveal ends.
    ASSERT_TRUE(runUntil([&] { return last->isVisible(); }));
    // Zero margins scroll just far enough to bring the control fully into the viewport.
    scroll->ensureWidgetVisible(last, 0, 0);
    QApplication::processEvents();
    // The control, the viewport and the window are all compared in screen coordinates, so the
    // control must be inside the page's visible part, the window and the work area at once.
    const QRect shown(last->mapToGlobal(QPoint()), last->size());
    const QRect visible(scroll->viewport()->mapToGlobal(QPoint()), scroll->viewport()->size());
    EXPECT_TRUE(visible.contains(shown)) << page.last << " at " << shown.y() << ".." << shown.bottom() << ", page shows "
                                         << visible.y() << ".." << visible.bottom();
    EXPECT_TRUE(QRect(window->mapToGlobal(QPoint()), window->size()).contains(shown));
    EXPECT_TRUE(kWorkArea.contains(shown));
  }
}

// Whichever tab it opens at, the window is as tall as the screen allows up to its own height:
// a short page (About) does not make a short window for the tabs chosen after it.
TEST_F(HostedSettingsOnX11, EveryTabOpensTheWindowAtOneHeight) {
  // For example, on the 1024 × 600 screen the work area is 570 high, so any kHeight above 570
  // means each tab's window must be 570 high.
  const int expected = std::min(SettingsView::kHeight, kWorkArea.height());
  for (const SettingsTab tab : allSettingsTabs()) {
    SCOPED_TRACE(rawValue(tab));
    HostedWindow hosted(QStringLiteral("Quorvel Settings"), HostedWindow::Chrome::toolbar,
                        [this, tab] { return std::make_unique<SettingsView>(dependencies, tab); }, scheduler);
    hosted.show(true);
    QWidget* window = hosted.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(runUntil([&] { return window->windowHandle() != nullptr && window->windowHandle()->isExposed(); }));
    EXPECT_EQ(window->height(), expected);
    EXPECT_EQ(window->findChild<SettingsView*>()->height(), expected);
    // Drops the window and flushes its deferred deletion, so each tab starts without a window left
    // over from the previous one.
    hosted.dropWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Looks the name up on the server, creating the atom if needed (only_if_exists is 0); the reply is
// freed with std::free and a missing reply throws.
xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
                            nullptr),
      &std::free);
  if (!atom) throw std::runtime_error("no atom " + std::string(name));
  return atom->atom;
}

// What a desktop's panel of 30 px along the top leaves of the screen, announced on the root as
// a window manager announces it (the work area, and that it keeps one).
void announceWorkArea(const std::string& name, const QRect& area) {
  // A connection separate from Qt's, made before QApplication exists and closed once the
  // properties are set.
  xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
  if (xcb_connection_has_error(connection) != 0) throw std::runtime_error("no X server at " + name);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const xcb_atom_t workArea = internAtom(connection, "_NET_WORKAREA");
  const xcb_atom_t supported = internAtom(connection, "_NET_SUPPORTED");
  // x, y, width and height as 32-bit cardinals: (0, 30, 1366, 738) for the 1366 × 768 screen.
  const std::array<std::uint32_t, 4> values{static_cast<std::uint32_t>(area.x()), static_cast<std::uint32_t>(area.y()),
                                            static_cast<std::uint32_t>(area.width()), static_cast<std::uint32_t>(area.height())};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, workArea, XCB_ATOM_CARDINAL, 32, values.size(), values.data());
  // Replaces _NET_SUPPORTED with this one atom, announcing that the work-area property is kept, as
  // EWMH has a window manager do.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, supported, XCB_ATOM_ATOM, 32, 1, &workArea);
  // A round trip: the changes are made before anyone else looks; the root keeps them after.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
}

}  // namespace
}  // namespace quorvel

// The order matters: the X server, the announced work area, the environment variables and the
// private session bus all have to exist before QApplication is constructed, because Qt reads them
// then.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no X server, so it returns before one is started.
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // Depth 24 at the size of kScreen, written as WIDTHxHEIGHTx24.
  quorvel::test::XvfbSession x(std::to_string(quorvel::kScreen.width()) + "x" + std::to_string(quorvel::kScreen.height()) +
                               "x24");
  quorvel::display() = x.display();
  quorvel::announceWorkArea(x.display(), quorvel::kWorkArea);
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Keeps Qt's accessibility bridge off the bus; whatever else asks for the session bus gets a
  // private one (without the variable, libdbus would find the user's own).
  setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "0", 1);
  // The private bus lives until main returns, so it outlasts every test.
  quorvel::test::DbusSession bus;
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  QApplication app(argc, argv);
  // One fixed application font, so the sizes the tests check do not follow the host's default
  // font.
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
  quorvel::Localizer::install(app);
  return RUN_ALL_TESTS();
}
