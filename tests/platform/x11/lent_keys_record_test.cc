#include "platform/x11/lent_keys_record.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <csignal>
#include <filesystem>

#include "platform/x11/x11_connection.h"
#include "platform/x11/xkb_key_syms.h"
#include "platform/x11/xtest_keystroke_sink.h"
#include "support/desktop/child_process.h"
#include "support/temp_dir.h"
#include "x11_test_util.h"

namespace quorvel {
namespace {

// Every key's XKB entry, as clients fetch the keymap.
std::map<xcb_keycode_t, XkbKeySyms::Entry> keymapEntries(X11Connection& connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection.get());
  auto entries = XkbKeySyms::read(connection, setup->min_keycode, setup->max_keycode);
  return entries.isOk() ? std::move(entries).value() : std::map<xcb_keycode_t, XkbKeySyms::Entry>{};
}

TEST(LentKeysRecord, KeysAnInstanceDiedWithGoBackAtTheNextStartWhereTheyAreStillAsLent) {
  auto observer = std::move(X11Connection::open()).value();
  ASSERT_TRUE(xkb_x11_setup_xkb_extension(observer->get(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                          XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr));
  const auto before = keymapEntries(*observer);
  ASSERT_FALSE(before.empty());

  test::TempDir dir;
  const auto ready = dir / "ready";
  test::ChildProcess lender({QUORVEL_KEY_LENDER, ready.string(), "Ёжик в тумане"});
  ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(ready); }, 20'000));
  const auto lent = keymapEntries(*observer);
  std::vector<xcb_keycode_t> changed;
  for (const auto& [kc, entry] : lent)
    if (entry != before.at(kc)) changed.push_back(kc);
  ASSERT_GE(changed.size(), 2u) << "the lender lent no keys";

  {
    // A live instance's keys stay its own.
    auto connection = X11Connection::forDisplay();
    XTestKeystrokeSink second(*connection);
    ASSERT_TRUE(second.start().isOk());
    EXPECT_EQ(keymapEntries(*observer), lent);
  }

  ::kill(lender.pid(), SIGKILL);
  lender.stop();
  // Another client rewrote one lent key meanwhile: that one is theirs now.
  const xcb_keycode_t theirs = changed.front();
  const auto theirEntry = XkbKeySyms::twoLetters(0xffe0, 0xffe0);  // F35
  ASSERT_TRUE(XkbKeySyms::write(*observer, {{theirs, theirEntry}}).isOk());
  auto expected = before;
  expected[theirs] = theirEntry;

  auto connection = X11Connection::forDisplay();
  XTestKeystrokeSink second(*connection);
  // The server drops the killed client's windows once it reads its closed socket.
  EXPECT_TRUE(test::waitUntil([&] { return second.start().isOk() && keymapEntries(*observer) == expected; }, 20'000));
  EXPECT_EQ(keymapEntries(*observer), expected);
  ASSERT_TRUE(XkbKeySyms::write(*observer, {{theirs, before.at(theirs)}}).isOk());
}

}  // namespace
}  // namespace quorvel
