// The hotkey held and let go alone, as a dictation does: Right Alt must not reach the app in
// front as a lone Alt, which opens a Qt menu bar and sends the typed text into the menu.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/desktop/x11_desktop_input.h"
#include "platform/desktop/atspi_focus.h"
#include "desktop_x11_util.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_test_util.h"
#include "shared/hotkey.h"
#include "support/desktop/child_process.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

constexpr std::uint8_t kAltR = 108;

TEST(X11DesktopInputHotkey, ARightAltDictationLeavesTheQtMenuBarClosedAndTheTextLands) {
  test::TempDir dir;
  const auto file = dir / "field";
  test::ChildProcess editor({QUORVEL_PYTHON, QUORVEL_QT5_TEXT_FIELD, file.string()}, {"QT_QPA_PLATFORM=xcb"});
  auto driver = std::move(X11Connection::open()).value();
  ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(file) && test::focusIsOnProcess(*driver, editor.pid()); },
                              20'000));

  X11DesktopInput input(std::move(X11Connection::open()).value(), nullptr, nullptr);
  std::vector<std::uint64_t> flags;
  input.onFlagsChanged = [&](std::uint64_t f, std::uint16_t, double) { flags.push_back(f); };
  input.guardLoneTap(Hotkey(Hotkey::rightOption).keyCode());
  input.start();
  test::fakeKey(driver->get(), kAltR, true);
  ASSERT_TRUE(test::waitUntil([&] { return flags.size() == 1; }));
  test::fakeKey(driver->get(), kAltR, false);
  ASSERT_TRUE(test::waitUntil([&] { return flags.size() == 2; }));

  const QString text = QStringLiteral("dictated");
  input.beginTyping(text);
  ASSERT_TRUE(input.type(text).status.isOk());
  ASSERT_TRUE(test::waitUntil([&] { return input.caughtUp(); }));
  input.endTyping();
  EXPECT_TRUE(test::waitUntil([&] { return test::readFile(file) == "dictated"; }, 20'000)) << test::readFile(file);
}

constexpr std::uint8_t kSuperR = 134;

// The server drops the app's connection (a client killed it, or a request it refused) while the
// server stays: the app connects again, its hotkey is heard and it types again, and whoever
// asks in the meantime hears that typing is not available until then.
TEST(X11DesktopInputHotkey, AConnectionTheServerDroppedIsMadeAgainAndTheHotkeyHeard) {
  test::TempDir dir;
  const auto file = dir / "field";
  test::ChildProcess editor({QUORVEL_PYTHON, QUORVEL_QT5_TEXT_FIELD, file.string()}, {"QT_QPA_PLATFORM=xcb"});
  auto driver = std::move(X11Connection::open()).value();
  ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(file) && test::focusIsOnProcess(*driver, editor.pid()); },
                              20'000));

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
  input.onFlagsChanged = [&](std::uint64_t f, std::uint16_t, double) { flags.push_back(f); };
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

  const QString text = QString::fromUtf8("снова, again");
  input.beginTyping(text);
  ASSERT_TRUE(input.type(text).status.isOk());
  ASSERT_TRUE(test::waitUntil([&] { return input.caughtUp(); }));
  input.endTyping();
  EXPECT_TRUE(test::waitUntil([&] { return test::readFile(file) == text.toStdString(); }, 20'000)) << test::readFile(file);
}

// Where no connection can be made, the app does not claim it can dictate.
TEST(X11DesktopInputHotkey, NoServerToConnectToIsNoTyping) {
  X11DesktopInput input(X11Connection::forDisplay(":4095"), nullptr, nullptr);
  input.start();
  EXPECT_FALSE(input.isTrusted());
}

}  // namespace
}  // namespace quorvel
