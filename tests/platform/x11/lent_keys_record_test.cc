#include "platform/x11/lent_keys_record.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/x11/x11_connection.h"
#include "platform/x11/xcb_reply.h"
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

// A client of the test's own that reads and writes the keymap through XKB.
std::unique_ptr<X11Connection> keymapClient() {
  auto connection = std::move(X11Connection::open()).value();
  EXPECT_TRUE(xkb_x11_setup_xkb_extension(connection->get(), XKB_X11_MIN_MAJOR_XKB_VERSION,
                                          XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr,
                                          nullptr, nullptr, nullptr));
  return connection;
}

TEST(LentKeysRecord, KeysAnInstanceDiedWithGoBackAtTheNextStartWhereTheyAreStillAsLent) {
  auto observer = keymapClient();
  const auto before = keymapEntries(*observer);
  ASSERT_FALSE(before.empty());

  test::TempDir dir;
  const auto ready = dir / "ready";
  // The second text's first letter shares a keycode the first text lent: lent twice, its
  // original is still the one from before the first.
  test::ChildProcess lender({QUORVEL_KEY_LENDER, ready.string(), "Ёжи", "к в тумане"});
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

// Any X client may set a record on the root window before an instance starts. One that this
// user's instance could not have written (lengths that disagree with its headers, keycodes out
// of the server's range, a "lent" key this code never lends, an "original" that types a letter,
// another user's) gives nothing back, and the connection stays up for typing.
TEST(LentKeysRecord, AForgedRecordGivesNothingBackAndKeepsTheConnection) {
  auto forger = keymapClient();
  const auto before = keymapEntries(*forger);
  ASSERT_FALSE(before.empty());
  // A key with no keysyms, set up to look lent: the only kind a forged record could give back.
  xcb_keycode_t spare = 0;
  for (const auto& [kc, entry] : before)
    if (XkbKeySyms::typesNothing(entry)) spare = kc;
  ASSERT_NE(spare, 0);
  const auto looksLent = XkbKeySyms::twoLetters(0x6c9, 0x6e9);  // Cyrillic i, I
  ASSERT_TRUE(XkbKeySyms::write(*forger, {{spare, looksLent}}).isOk());

  using Bytes = std::vector<std::uint8_t>;
  const Bytes ours = LentKeysRecord::encode({}, ::getuid());
  const Bytes theirs = LentKeysRecord::encode({}, ::getuid() + 1);
  auto key = [](xcb_keycode_t kc, const Bytes& original, const Bytes& lent) {
    Bytes out{kc, static_cast<std::uint8_t>(original.size()), static_cast<std::uint8_t>(original.size() >> 8)};
    out.insert(out.end(), original.begin(), original.end());
    out.push_back(static_cast<std::uint8_t>(lent.size()));
    out.push_back(static_cast<std::uint8_t>(lent.size() >> 8));
    out.insert(out.end(), lent.begin(), lent.end());
    return out;
  };
  auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Bytes overclaimed{2, 2, 2, 2, 1, 2, 0xff, 0xff};  // 8 bytes claiming 65,535 keysyms
  const Bytes nothing = before.at(spare);
  const Bytes letter = XkbKeySyms::twoLetters('a', 'A');
  struct Case {
    const char* name;
    Bytes record;
  };
  for (const Case& c : {
           Case{"a header that claims 65,535 keysyms, with no record head", key(spare, overclaimed, overclaimed)},
           Case{"a header that claims 65,535 keysyms", join(ours, key(spare, overclaimed, looksLent))},
           Case{"a lent entry this code never lends", join(ours, key(spare, nothing, overclaimed))},
           Case{"an original that types a letter", join(ours, key(spare, letter, looksLent))},
           Case{"a keycode out of the server's range", join(ours, key(3, nothing, looksLent))},
           Case{"a keycode twice", join(ours, join(key(spare, nothing, looksLent), key(spare, nothing, looksLent)))},
           Case{"a record cut short", Bytes(ours.begin(), ours.end() - 1)},
           Case{"another user's record", join(theirs, key(spare, nothing, looksLent))},
       }) {
    SCOPED_TRACE(c.name);
    // Named after a window that does not exist: no live instance owns it.
    const xcb_atom_t name = forger->atom("_QUORVEL_LENT_KEYS_4194303");
    xcb_change_property(forger->get(), XCB_PROP_MODE_REPLACE, forger->root(), name, XCB_ATOM_CARDINAL, 8,
                        static_cast<std::uint32_t>(c.record.size()), c.record.data());
    ASSERT_TRUE(forger->sync().isOk());

    auto connection = X11Connection::forDisplay();
    XTestKeystrokeSink sink(*connection);
    EXPECT_TRUE(sink.start().isOk());
    EXPECT_TRUE(connection->sync().isOk()) << "the record cost the connection";
    EXPECT_EQ(keymapEntries(*forger).at(spare), looksLent);
    // Dropped, so the next start does not meet it again.
    auto left = xcbReply(forger->get(), xcb_get_property_reply,
                         xcb_get_property(forger->get(), 0, forger->root(), name, XCB_ATOM_ANY, 0, 16));
    ASSERT_TRUE(left);
    EXPECT_EQ(left->type, XCB_NONE);
  }
  ASSERT_TRUE(XkbKeySyms::write(*forger, {{spare, before.at(spare)}}).isOk());
}

}  // namespace
}  // namespace quorvel
