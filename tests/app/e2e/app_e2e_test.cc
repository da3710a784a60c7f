/*
 * End-to-end tests that launch the app executable as a child process, with its own Xvfb display,
 * D-Bus session bus and home directory, and in one test a PulseAudio daemon. The fixture builds
 * the environment each launch gets. The tests observe the app in two ways: through the status item
 * registered with a fake watcher on the bus, whose properties and dbusmenu layout they query, and
 * through X window titles read directly with xcb. Each wait goes through `waitFor`, which keeps
 * the test's own Qt event loop turning so that bus traffic in both directions is served while the
 * test polls.
 */
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/desktop/fake_status_notifier_watcher.h"
#include "support/await.h"
#include "support/busy_cores.h"
#include "support/desktop/child_process.h"
#include "support/desktop/dbus_session.h"
#include "support/desktop/xvfb_session.h"
#include "support/pulse/pulse_daemon.h"
#include "support/scene/x_driver.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

// Turns the event loop until `done` holds; false after the hang guard.
bool waitFor(const std::function<bool()>& done) {
  // Returns true at once if `done` already holds. Between checks, `processEvents` lets pending
  // D-Bus replies and the fake watcher run.
  QDeadlineTimer deadline(std::chrono::duration_cast<std::chrono::milliseconds>(test::kHangGuard).count());
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);  // polling another process's state, not timing anything
  }
  return true;
}

// The titles of the viewable top-level windows of the X server.
std::vector<std::string> viewableTitles(const std::string& display) {
  std::vector<std::string> titles;
  // A fresh connection is opened for each call and always disconnected. If the connection fails,
  // the list comes back empty.
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c) == 0) {
    // Only the first screen's root is searched, and only its direct children count as top-level
    // windows.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    if (tree != nullptr) {
      const xcb_window_t* children = xcb_query_tree_children(tree);
      for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        // A missing attributes reply counts as not viewable.
        const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (!viewable) continue;
        // WM_NAME is read as raw bytes, up to 256 four-byte units. Windows with an empty name are
        // skipped.
        xcb_get_property_reply_t* name = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        if (name != nullptr && xcb_get_property_value_length(name) > 0) {
          titles.emplace_back(static_cast<const char*>(xcb_get_property_value(name)), xcb_get_property_value_length(name));
        }
        free(name);
      }
      free(tree);
    }
  }
  xcb_disconnect(c);
  return titles;
}

// Titles must match exactly; a prefix is not enough.
bool hasWindow(const std::string& display, const std::string& title) {
  for (const auto& t : viewableTitles(display)) {
    if (t == title) return true;
  }
  return false;
}

// The first top-level window titled `title`, or 0.
std::uint32_t windowTitled(const std::string& display, const std::string& title) {
  // Unlike `viewableTitles`, this also considers unmapped windows.
  std::uint32_t found = 0;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
  // The loop stops at the first match. A failed tree query leaves `found` at 0.
  for (int i = 0; found == 0 && tree != nullptr && i < xcb_query_tree_children_length(tree); ++i) {
    const xcb_window_t window = xcb_query_tree_children(tree)[i];
    xcb_get_property_reply_t* name = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    if (name != nullptr && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                       xcb_get_property_value_length(name)) == title) {
      found = window;
    }
    free(name);
  }
  free(tree);
  xcb_disconnect(c);
  return found;
}

// Rows of a dbusmenu layout: label → id, depth first.
void readLayout(const QDBusArgument& argument, std::map<QString, int>& rows) {
  // Each layout node is a structure of (id, properties, array of child variants). Children are
  // read recursively before the node's own label is recorded. The unlabelled root is skipped, and
  // a repeated label keeps the id read last.
  int id = 0;
  QVariantMap properties;
  argument.beginStructure();
  argument >> id >> properties;
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    readLayout(child.variant().value<QDBusArgument>(), rows);
  }
  argument.endArray();
  argument.endStructure();
  const QString label = properties.value(QStringLiteral("label")).toString();
  if (!label.isEmpty()) rows[label] = id;
}

class AppE2ETest : public ::testing::Test {
 protected:
  // The app may call our watcher while it answers: never block on it.
  QDBusMessage call(const QDBusMessage& message) {
    // The call is asynchronous and waited on through `waitFor`, so the event loop keeps running.
    // The app may call the watcher living in this process before it answers, and a blocking call
    // would deadlock.
    QDBusPendingCall pending = bus_->asyncCall(message);
    waitFor([&] { return pending.isFinished(); });
    return pending.reply();
  }

  void SetUp() override {
    // A named private connection to the test's own bus. TearDown disconnects it by the same name.
    bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QString::fromStdString(dbus_.address()), "e2e"));
    ASSERT_TRUE(bus_->isConnected());
    (void)std::filesystem::create_directories(home_ / "run");
    // The directory is owner-only because it serves as XDG_RUNTIME_DIR.
    std::filesystem::permissions(home_ / "run", std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    // The app process is released before the bus connection is dropped.
    app_.reset();
    QDBusConnection::disconnectFromBus("e2e");
  }

  std::vector<std::string> environment() const {
    // The empty WAYLAND_DISPLAY and the xcb platform keep the app on the Xvfb display.
    // PULSE_SERVER is read at launch time, so a test must change `pulseServer_` before calling
    // `launch()`.
    return {"DISPLAY=" + xvfb_.display(), "DBUS_SESSION_BUS_ADDRESS=" + dbus_.address(), "HOME=" + home_.path().string(),
            "XDG_CONFIG_HOME=" + (home_ / "config").string(), "XDG_DATA_HOME=" + (home_ / "data").string(),
            "XDG_RUNTIME_DIR=" + (home_ / "run").string(), "QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=",
            "PULSE_SERVER=" + pulseServer_};
  }
  void launch() { app_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{QUORVEL_APP_EXECUTABLE_PATH}, environment()); }
  // A second launch: its exit status.
  int launchAgain() {
    // The system environment with the fixture's entries laid on top. Each entry is split at its
    // first '=', so WAYLAND_DISPLAY is inserted with an empty value.
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& entry : environment()) {
      const auto at = entry.find('=');
      env.insert(QString::fromStdString(entry.substr(0, at)), QString::fromStdString(entry.substr(at + 1)));
    }
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(QUORVEL_APP_EXECUTABLE_PATH), {});
    // Both a timeout and an abnormal exit yield -1; otherwise the exit code is returned.
    if (!second.waitForFinished(static_cast<int>(std::chrono::milliseconds(test::kHangGuard).count()))) return -1;
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
  }

  test::XvfbSession xvfb_;
  test::DbusSession dbus_;
  test::TempDir home_;
  // Initialised from `home_`, which is declared just above and so already exists.
  std::string pulseServer_ = "unix:" + (home_ / "no-sound-server").string();
  std::unique_ptr<QDBusConnection> bus_;
  std::unique_ptr<test::ChildProcess> app_;
};

TEST_F(AppE2ETest, TheItemRegistersServesItsMenuPausesAndASecondLaunchActivatesTheFirst) {
  test::FakeStatusNotifierWatcher watcher(*bus_);
  launch();
  // Registration is seen through the fake watcher, and the first registered service is the one
  // queried.
  ASSERT_TRUE(waitFor([&] { return !watcher.items().isEmpty(); })) << "the status item never registered";
  const QString service = watcher.items().first();

  // Reads one org.kde.StatusNotifierItem property. An empty reply yields an invalid QVariant.
  auto property = [&](const char* name) {
    QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QString::fromLatin1(name);
    const QDBusMessage reply = call(get);
    return reply.arguments().isEmpty() ? QVariant() : reply.arguments().first().value<QDBusVariant>().variant();
  };
  const QString menuPath = property("Menu").value<QDBusObjectPath>().path();
  ASSERT_FALSE(menuPath.isEmpty());
  auto callMenu = [&](const char* method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                          QString::fromLatin1(method));
    message.setArguments(arguments);
    return call(message);
  };

  auto rows = [&] {
    std::map<QString, int> out;
    // Parent 0, depth -1 (the whole tree), all properties. The reply holds a revision and the
    // layout; only the layout is parsed.
    const QDBusMessage reply = callMenu("GetLayout", {0, -1, QStringList()});
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2) {
      readLayout(reply.arguments().at(1).value<QDBusArgument>(), out);
    }
    return out;
  };
  std::map<QString, int> shown;
  // The menu may still be empty right after registration. Assigning `shown` inside the lambda
  // keeps the last layout read.
  ASSERT_TRUE(waitFor([&] { return (shown = rows()).count("Pause Dictation") == 1; }));
  EXPECT_EQ(shown.count("Quit Quorvel"), 1U);
  EXPECT_EQ(shown.count("About Quorvel"), 1U);
  EXPECT_EQ(shown.count("Hotkey: Right Super"), 1U);
  // A host that reads one property gets its answer.
  const QDBusMessage label = callMenu("GetProperty", {shown["Pause Dictation"], QStringLiteral("label")});
  ASSERT_EQ(label.type(), QDBusMessage::ReplyMessage) << label.errorMessage().toStdString();
  EXPECT_EQ(label.arguments().first().value<QDBusVariant>().variant().toString(), QStringLiteral("Pause Dictation"));
  // The item's title is the glyph's description, read as its accessible name.
  EXPECT_TRUE(property("Title").toString().startsWith(QStringLiteral("Quorvel"))) << property("Title").toString().toStdString();

  // As a panel opens it: the rows are made afresh, so their ids are read again.
  callMenu("AboutToShow", {0});
  shown = rows();
  ASSERT_EQ(shown.count("Pause Dictation"), 1U);
  // Arguments are the row id, the event name, variant data 0 and timestamp 0.
  callMenu("Event", {shown["Pause Dictation"], QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0U});
  EXPECT_TRUE(waitFor([&] { return rows().count("Resume Dictation") == 1; })) << "pausing did not take";
  EXPECT_TRUE(waitFor([&] { return property("ToolTip").isValid(); }));

  // Onboarding opens at launch (no sound server here); close it with Ctrl+W, then a second
  // launch must bring the first forward with its settings, and exit 0.
  ASSERT_TRUE(waitFor([&] { return hasWindow(xvfb_.display(), "Welcome to Quorvel"); }));
  EXPECT_FALSE(hasWindow(xvfb_.display(), "Quorvel Settings"));
  test::XDriver keyboard(xvfb_.display());
  keyboard.focus(windowTitled(xvfb_.display(), "Welcome to Quorvel"));
  const std::uint8_t control = keyboard.keycodeOf(0xffe3);  // Control_L
  const std::uint8_t w = keyboard.keycodeOf('w');
  keyboard.press(control);
  keyboard.press(w);
  keyboard.release(w);
  keyboard.release(control);
  ASSERT_TRUE(waitFor([&] { return !hasWindow(xvfb_.display(), "Welcome to Quorvel"); }));
  // The second process must exit with 0, and the settings window must then appear in the first,
  // which keeps running.
  EXPECT_EQ(launchAgain(), 0);
  EXPECT_TRUE(waitFor([&] { return hasWindow(xvfb_.display(), "Quorvel Settings"); }));
  EXPECT_TRUE(app_->running());
}

// A window manager asks a window to close once it has framed it: the window is mapped and its
// WM_PROTOCOLS say it takes the request. Right after launch, with a sound server to connect to
// and every core busy, the request must still close the window.
TEST_F(AppE2ETest, UnderLoadTheWindowManagersCloseRequestClosesTheWelcomeWindow) {
  // The daemon and busy cores are set up before launch, so the app starts under them and sees this
  // server.
  test::PulseDaemon pulse;
  pulseServer_ = pulse.server();
  test::FakeStatusNotifierWatcher watcher(*bus_);
  const test::BusyCores busy;
  launch();
  test::XDriver wm(xvfb_.display());
  std::uint32_t window = 0;
  ASSERT_TRUE(waitFor([&] {
    window = wm.shownWindowTitled("Welcome to Quorvel");
    return window != 0 && wm.takesCloseRequests(window);
  })) << "no welcome window that takes close requests";
  ASSERT_TRUE(wm.askToClose(window));
  // On failure, the message shows the window now shown next to the one asked to close.
  EXPECT_TRUE(waitFor([&] { return wm.shownWindowTitled("Welcome to Quorvel") == 0; }))
      << "the close request was ignored; the welcome window shown is " << wm.shownWindowTitled("Welcome to Quorvel")
      << ", the one asked " << window;
  EXPECT_TRUE(app_->running());
}

// No watcher is registered on the bus here, so the app finds no panel for its item.
TEST_F(AppE2ETest, WithoutAPanelTheSettingsOpenAtLaunch) {
  launch();
  EXPECT_TRUE(waitFor([&] { return hasWindow(xvfb_.display(), "Quorvel Settings"); }));
  EXPECT_TRUE(app_->running());
}

}  // namespace
}  // namespace quorvel
