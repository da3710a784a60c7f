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
  QObject::connect(&input, &HotkeyMonitor::flagsChanged, [&](std::uint64_t f, std::uint16_t, double) { flags.push_back(f); });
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

}  // namespace
}  // namespace quorvel
