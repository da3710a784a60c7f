// The hotkey held and let go alone, as a dictation does: Right Alt must not reach the app in
// front as a lone Alt, which opens a Qt menu bar and sends the typed text into the menu.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop/x11_desktop_input.h"
#include "platform/desktop/atspi_focus.h"
#include "platform/log/logger.h"
#include "desktop_x11_util.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_test_util.h"
#include "shared/hotkey.h"
#include "support/desktop/child_process.h"
#include "support/desktop/xvfb_session.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

constexpr std::uint8_t kAltR = 108;
constexpr std::uint8_t kSuperR = 134;

// A Qt 5 editor in front, its field's text in a file.
class X11DesktopInputHotkey : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::waitUntil(
        [&] { return std::filesystem::exists(file_) && test::focusIsOnProcess(*driver_, editor_.pid()); }, 20'000));
  }
  // Types `text` as a dictation's one piece and waits until the field holds it.
  void typesInto(X11DesktopInput& input, const QString& text) {
    input.beginTyping(text);
    ASSERT_TRUE(input.type(text).status.isOk());
    ASSERT_TRUE(test::waitUntil([&] { return input.caughtUp(); }));
    input.endTyping();
    EXPECT_TRUE(test::waitUntil([&] { return test::readFile(file_) == text.toStdString(); }, 20'000))
        << test::readFile(file_);
  }

  test::TempDir dir_;
  const std::filesystem::path file_ = dir_ / "field";
  test::ChildProcess editor_{{QUORVEL_PYTHON, QUORVEL_QT5_TEXT_FIELD, file_.string()}, {"QT_QPA_PLATFORM=xcb"}};
  std::unique_ptr<X11Connection> driver_ = std::move(X11Connection::open()).value();
};

TEST_F(X11DesktopInputHotkey, ARightAltDictationLeavesTheQtMenuBarClosedAndTheTextLands) {
  X11DesktopInput input(std::move(X11Connection::open()).value(), nullptr, nullptr);
  std::vector<std::uint64_t> flags;
  QObject::connect(&input, &HotkeyMonitor::flagsChanged, [&](std::uint64_t f, std::uint16_t, double) { flags.push_back(f); });
  input.guardLoneTap(Hotkey(Hotkey::rightOption).keyCode());
  input.start();
  test::fakeKey(driver_->get(), kAltR, true);
  ASSERT_TRUE(test::waitUntil([&] { return flags.size() == 1; }));
  test::fakeKey(driver_->get(), kAltR, false);
  ASSERT_TRUE(test::waitUntil([&] { return flags.size() == 2; }));
  typesInto(input, QStringLiteral("dictated"));
}

// The server drops the app's connection (a client killed it, or a request it refused) while the
// server stays: the app connects again, its hotkey is heard and it types again, and whoever
// asks in the meantime hears that typing is not available until then.
TEST_F(X11DesktopInputHotkey, AConnectionTheServerDroppedIsMadeAgainAndTheHotkeyHeard) {
  X11Connection* driver = driver_.get();

  auto connection = std::move(X11Connection::open()).value();
  // A resource of the app's connection, by which another client can name it.
  const xcb_window_t ours = xcb_generate_id(connection->get());
  xcb_create_window(connection->get(), XCB_COPY_FROM_PARENT, ours, connection->root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  ASSERT_TRUE(connection->sync().isOk());
  X11Connection& theirs = *connection;
  X11DesktopInput input(std::move(connection), nullptr, nullptr);
  int changes = 0;
  input.setOnChange([&] { ++changes; });
  std::vector<std::uint64_t> flags;
  QObject::connect(&input, &HotkeyMonitor::flagsChanged, [&](std::uint64_t f, std::uint16_t, double) { flags.push_back(f); });
  input.start();
  ASSERT_TRUE(input.isTrusted());
  test::fakeKey(driver->get(), kSuperR, true);
  test::fakeKey(driver->get(), kSuperR, false);
  ASSERT_TRUE(test::waitUntil([&] { return flags.size() == 2; }));

  const std::uint64_t generation = theirs.generation();
  xcb_kill_client(driver->get(), ours);
  ASSERT_TRUE(driver->sync().isOk());
  ASSERT_TRUE(test::waitUntil([&] { return changes > 0; })) << "nobody was told the connection broke";
  EXPECT_NE(theirs.generation(), generation);
  EXPECT_TRUE(input.isTrusted());
  test::fakeKey(driver->get(), kSuperR, true);
  test::fakeKey(driver->get(), kSuperR, false);
  EXPECT_TRUE(test::waitUntil([&] { return flags.size() == 4; })) << "the hotkey is no longer heard";

  typesInto(input, QString::fromUtf8("снова, again"));
}

// The X server goes away and no connection can be made for a while: the input says why typing
// is unavailable, logs it once however often it is asked, and the next question once the server
// answers again finds the hotkey heard.
TEST(X11DesktopInputLostServer, AServerThatIsGoneIsNamedAndLoggedOnceUntilAPollFindsItBack) {
  using Trust = AccessibilityProbe::Trust;
  // A display number no other test's server takes, so none answers in its place while it is gone.
  const int number = 5000 + ::getpid() % 20000;
  auto server = std::make_unique<test::XvfbSession>("640x480x24", number);
  std::vector<std::string> lines;
  Logger::setSinkForTesting([&](const LogRecord& r) { lines.push_back(r.message); });
  const auto logged = [&](std::string_view part) {
    return std::ranges::count_if(lines, [&](const std::string& line) { return line.find(part) != std::string::npos; });
  };
  X11DesktopInput input(X11Connection::forDisplay(server->display()), nullptr, nullptr);
  int changes = 0;
  input.setOnChange([&] { ++changes; });
  std::vector<std::uint64_t> flags;
  QObject::connect(&input, &HotkeyMonitor::flagsChanged, [&](std::uint64_t f, std::uint16_t, double) { flags.push_back(f); });
  input.start();
  ASSERT_EQ(input.trust(), Trust::trusted);

  server.reset();
  ASSERT_TRUE(test::waitUntil([&] { return changes > 0; })) << "nobody was told the connection broke";
  for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(input.trust(), Trust::connectionLost);
  EXPECT_EQ(logged("the hotkey is not heard: the connection to the X server was lost"), 1);
  EXPECT_EQ(logged("hotkey monitor not started"), 0);

  server = std::make_unique<test::XvfbSession>("640x480x24", number);
  EXPECT_EQ(input.trust(), Trust::trusted);
  EXPECT_EQ(input.trust(), Trust::trusted);
  EXPECT_EQ(logged("the hotkey is heard again"), 1);
  auto driver = std::move(X11Connection::open(server->display())).value();
  test::fakeKey(driver->get(), kSuperR, true);
  test::fakeKey(driver->get(), kSuperR, false);
  EXPECT_TRUE(test::waitUntil([&] { return flags.size() == 2; })) << "the hotkey is not heard on the new server";
  Logger::setSinkForTesting({});
}

// Where no connection can be made, the app does not claim it can dictate.
TEST(X11DesktopInputWithoutServer, NoServerToConnectToIsNoTyping) {
  X11DesktopInput input(X11Connection::forDisplay(":4095"), nullptr, nullptr);
  input.start();
  EXPECT_EQ(input.trust(), AccessibilityProbe::Trust::noDisplay);
}

}  // namespace
}  // namespace quorvel
