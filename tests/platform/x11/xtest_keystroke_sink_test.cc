#include "platform/x11/xtest_keystroke_sink.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QString>

#include <algorithm>
#include <fstream>
#include <unistd.h>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/log/logger.h"
#include "platform/x11/core_keymap.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_hotkey_monitor.h"
#include "platform/x11/x11_secure_input.h"
#include "platform/x11/xcb_reply.h"
#include "platform/x11/xkb_handles.h"
#include "support/desktop/child_process.h"
#include "support/desktop/xvfb_session.h"
#include "support/temp_dir.h"
#include "x11_test_util.h"

namespace quorvel {
namespace {

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The server's XKB keymap as text: what clients compile their key handling from.
std::string xkbKeymapText(X11Connection& connection) {
  xcb_connection_t* c = connection.get();
  xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                              XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr);
  XkbContext context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  XkbKeymap keymap(xkb_x11_keymap_new_from_device(context.get(), c, xkb_x11_get_core_keyboard_device_id(c),
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return {};
  char* text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
  std::string out(text ? text : "");
  std::free(text);
  return out;
}

class LogCapture {
 public:
  LogCapture() {
    Logger::setSinkForTesting([this](const LogRecord& r) {
      std::lock_guard lock(mutex_);
      lines_.push_back(r.message);
    });
  }
  ~LogCapture() { Logger::setSinkForTesting({}); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Types `text` as one text of pieces of at most `piece` units, as the text inserter does: a
// piece typed in part goes on once the client has caught up, and the lent keys go back once it
// has typed with them. Qt's events are handled meanwhile.
Status typeWhole(XTestKeystrokeSink& sink, std::u16string_view text, std::size_t piece = 20) {
  sink.beginTyping(text);
  for (std::size_t at = 0; at < text.size();) {
    const auto sent = sink.type(text.substr(at, std::min(piece, text.size() - at)));
    if (!sent.status.isOk()) return sent.status;
    at += sent.units;
    if (!test::waitUntil([&] { return sink.caughtUp(); })) return Status(StatusCode::deadlineExceeded, "never caught up");
  }
  return sink.endTyping();
}

// A text field in another X client, focused, whose text the test reads back.
class XTestKeystrokeSinkTest : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = X11Connection::open();
    ASSERT_TRUE(opened.isOk()) << opened.status().toString();
    observer_ = std::move(opened).value();
    client_ = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{QUORVEL_TEXT_FIELD_CLIENT, (dir_ / "field.txt").string()});
    ASSERT_TRUE(test::waitUntil([&] { return readFile(dir_ / "field.txt").has_value(); }))
        << "the text field client did not get the focus";
    // The target is a sanitizer build of a Qt client on a shared machine: give it time to read
    // each borrowed keymap row (the mapping and its restoration are what this test checks).
    sink_.setSettleMilliseconds(200);
  }

  void TearDown() override {
    if (!original_) return;
    xcb_change_keyboard_mapping(observer_->get(), static_cast<std::uint8_t>(original_->keycodeCount()),
                                original_->minKeycode, original_->width, original_->keysyms.data());
    EXPECT_TRUE(observer_->sync().isOk());
  }

  // Gives every empty keycode but `n` a keysym (F35), so only `n` are left to lend; the keymap
  // is the server's own again after the test.
  void leaveSpareKeycodes(int n) {
    auto original = CoreKeymap::read(*observer_);
    ASSERT_TRUE(original.isOk());
    original_ = *original;
    CoreKeymap scarce = *original;
    for (std::size_t kc = 0; kc < scarce.keycodeCount(); ++kc) {
      auto* row = &scarce.keysyms[kc * scarce.width];
      if (std::all_of(row, row + scarce.width, [](xcb_keysym_t ks) { return ks == XCB_NO_SYMBOL; }) && n-- <= 0)
        row[0] = 0xffe0;
    }
    xcb_change_keyboard_mapping(observer_->get(), static_cast<std::uint8_t>(scarce.keycodeCount()),
                                scarce.minKeycode, scarce.width, scarce.keysyms.data());
    ASSERT_TRUE(observer_->sync().isOk());
  }

  // Keymap change notices since the last call (every client hears of each change).
  int keymapChanges() {
    (void)observer_->sync();
    int notices = 0;
    while (XcbReply<xcb_generic_event_t> e{xcb_poll_for_event(observer_->get())})
      if ((e->response_type & 0x7f) == XCB_MAPPING_NOTIFY) ++notices;
    return notices;
  }

  std::string field() { return readFile(dir_ / "field.txt").value_or("<missing>"); }
  Status typeText(std::u16string_view text, std::size_t piece = 20) { return typeWhole(sink_, text, piece); }
  bool waitForField(const std::string& expected) {
    return test::waitUntil([&] { return field() == expected; });
  }

  test::TempDir dir_;
  std::unique_ptr<X11Connection> observer_;
  std::unique_ptr<test::ChildProcess> client_;
  std::unique_ptr<X11Connection> connection_ = X11Connection::forDisplay();
  XTestKeystrokeSink sink_{*connection_};
  std::optional<CoreKeymap> original_;  // the keymap a test changed, put back at its end
};

TEST_F(XTestKeystrokeSinkTest, TypesAsciiAndCyrillicExactlyAndGivesTheKeymapBack) {
  auto before = CoreKeymap::read(*observer_);
  ASSERT_TRUE(before.isOk());
  const std::string xkbBefore = xkbKeymapText(*observer_);

  const std::u16string text = u"Hello, World! naïve café – ✓ Привет, ЖЁЛТЫЙ ёж 😀 100%";
  ASSERT_TRUE(typeText(text).isOk());
  EXPECT_TRUE(waitForField("Hello, World! naïve café – ✓ Привет, ЖЁЛТЫЙ ёж 😀 100%"));
  EXPECT_EQ(field(), "Hello, World! naïve café – ✓ Привет, ЖЁЛТЫЙ ёж 😀 100%");
  // The field's client answered the ping sent after the keys, so no timed wait was needed.
  EXPECT_GE(sink_.answeredSettles(), 1u);

  auto after = CoreKeymap::read(*observer_);
  ASSERT_TRUE(after.isOk());
  EXPECT_TRUE(*before == *after) << "the core keymap changed";
  EXPECT_EQ(xkbKeymapText(*observer_), xkbBefore);
}

TEST_F(XTestKeystrokeSinkTest, ManyDistinctLettersGoInSeveralBatches) {
  // More distinct missing letters than one batch of spare keycodes can hold.
  std::u16string text;
  std::string expected;
  for (char32_t cp = 0x4e00; cp < 0x4e00 + 45; ++cp) {
    text.push_back(static_cast<char16_t>(cp));
    expected += QString(QChar(static_cast<char16_t>(cp))).toStdString();
  }
  auto before = CoreKeymap::read(*observer_);
  ASSERT_TRUE(typeText(text, text.size()).isOk());
  EXPECT_TRUE(waitForField(expected));
  EXPECT_EQ(field(), expected);
  EXPECT_TRUE(*before == *CoreKeymap::read(*observer_));
}

// Keymap changes cost every client a refetch: the pieces of one text share what was lent, all
// of it lent in one change and given back in one, and the keymap is the user's again once the
// text is done.
TEST_F(XTestKeystrokeSinkTest, PiecesOfOneTextShareTheLentKeysAndTheEndGivesThemBack) {
  // The server's first XTest key switches the core keyboard's source, itself a keymap notice.
  ASSERT_TRUE(sink_.type(u"a").status.isOk());
  ASSERT_TRUE(waitForField("a"));
  auto before = CoreKeymap::read(*observer_);
  (void)keymapChanges();

  sink_.beginTyping(u"Привет, мир");
  ASSERT_TRUE(sink_.type(u"Привет, ").status.isOk());
  EXPECT_EQ(keymapChanges(), 1);
  ASSERT_TRUE(sink_.type(u"мир").status.isOk());
  EXPECT_TRUE(waitForField("aПривет, мир"));
  EXPECT_EQ(keymapChanges(), 0) << "the whole text's letters were lent with the first piece";
  ASSERT_TRUE(test::waitUntil([&] { return sink_.caughtUp(); }));
  EXPECT_FALSE(*before == *CoreKeymap::read(*observer_));

  ASSERT_TRUE(sink_.endTyping().isOk());
  EXPECT_EQ(keymapChanges(), 1);
  EXPECT_TRUE(*before == *CoreKeymap::read(*observer_));
  EXPECT_EQ(field(), "aПривет, мир");
}

// Capitals and punctuation the layout types with Shift change no keymap; a lent keycode takes
// two letters, so a text with twice as many missing letters as spare keycodes is lent once.
TEST_F(XTestKeystrokeSinkTest, ShiftTypesTheLayoutsSecondLevelAndEachLentKeycodeTwoLetters) {
  leaveSpareKeycodes(5);
  struct Case {
    const char* text;
    bool lends;
  };
  std::string expected;
  for (const Case& run : {Case{"Hello, World! (42)? \"A_B\" ~ ", false},
                          Case{"абвгд АБВГД дгвба ", true}}) {
    SCOPED_TRACE(run.text);
    const QString text = QString::fromUtf8(run.text);
    const std::u16string units(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
    auto before = CoreKeymap::read(*observer_);
    std::optional<CoreKeymap> lent;  // the keymap once the first piece went out
    sink_.beginTyping(units);
    for (std::size_t at = 0; at < units.size();) {
      const auto sent = sink_.type(units.substr(at, std::min<std::size_t>(4, units.size() - at)));
      ASSERT_TRUE(sent.status.isOk()) << sent.status.toString();
      ASSERT_GT(sent.units, 0u) << "a piece waited for a remap";
      auto now = CoreKeymap::read(*observer_);
      if (!lent) {
        lent = *now;
        EXPECT_EQ(!(*lent == *before), run.lends);
      }
      EXPECT_TRUE(*now == *lent) << "the piece at " << at << " changed the keymap";
      at += sent.units;
      ASSERT_TRUE(test::waitUntil([&] { return sink_.caughtUp(); }));
    }
    ASSERT_TRUE(sink_.endTyping().isOk());
    expected += run.text;
    EXPECT_TRUE(waitForField(expected));
    EXPECT_EQ(field(), expected);
  }
}

// A held Shift would type every key's other level: typing waits until it is let go.
TEST_F(XTestKeystrokeSinkTest, TypingWaitsWhileTheUserHoldsShift) {
  constexpr std::uint8_t kShiftLKeycode = 50;
  test::fakeKey(observer_->get(), kShiftLKeycode, true);
  ASSERT_TRUE(observer_->sync().isOk());
  sink_.beginTyping(u"жук и Жук");
  const auto held = sink_.type(u"жук и Жук");
  ASSERT_TRUE(held.status.isOk());
  EXPECT_EQ(held.units, 0u);
  EXPECT_FALSE(sink_.caughtUp());
  test::fakeKey(observer_->get(), kShiftLKeycode, false);
  ASSERT_TRUE(test::waitUntil([&] { return sink_.caughtUp(); }));
  ASSERT_TRUE(typeText(u"жук и Жук").isOk());
  EXPECT_TRUE(waitForField("жук и Жук"));
  EXPECT_EQ(field(), "жук и Жук");
}

// Caps Lock changes no letter: neither the layout's (typed with Shift where Lock made them
// capitals) nor the lent ones (whose key type takes Lock as it takes Shift).
TEST_F(XTestKeystrokeSinkTest, CapsLockChangesNoLetter) {
  constexpr std::uint8_t kCapsLockKeycode = 66;
  auto toggleCapsLock = [&] {
    test::fakeKey(observer_->get(), kCapsLockKeycode, true);
    test::fakeKey(observer_->get(), kCapsLockKeycode, false);
    ASSERT_TRUE(observer_->sync().isOk());
  };
  toggleCapsLock();
  ASSERT_TRUE(typeText(u"жук Жук abc ABC! ёЁ").isOk());
  EXPECT_TRUE(waitForField("жук Жук abc ABC! ёЁ"));
  EXPECT_EQ(field(), "жук Жук abc ABC! ёЁ");
  toggleCapsLock();
}

// With fewer spare keycodes than the text has letters to lend, lent keycodes take other
// letters mid-text: each only once the client has typed with it, so every letter arrives as
// itself.
TEST_F(XTestKeystrokeSinkTest, MoreLettersThanSpareKeycodesArriveExactly) {
  leaveSpareKeycodes(5);
  auto before = CoreKeymap::read(*observer_);

  const QString sentence = QString::fromUtf8(
      "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний "
      "даст мощный толчок подъёму сельского хозяйства. ");
  const QString text = sentence + sentence + sentence;
  const std::u16string units(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
  ASSERT_TRUE(typeText(units).isOk());
  EXPECT_TRUE(waitForField(text.toStdString()));
  EXPECT_EQ(field(), text.toStdString());
  EXPECT_TRUE(*before == *CoreKeymap::read(*observer_));
}

// The secure-input check before each piece reads the field's focus events rather than taking
// the keyboard: over a long text the field sees only the first check's grab (one FocusOut and
// FocusIn pair), and a grab another client takes half-way (as a menu does) stops the
// typing at the next piece.
TEST_F(XTestKeystrokeSinkTest, TheSecureInputCheckLeavesTheFieldAloneAndSeesAGrabHalfWay) {
  xcb_connection_t* c = observer_->get();
  auto focused = xcbReply(c, xcb_get_input_focus_reply, xcb_get_input_focus(c));
  ASSERT_TRUE(focused);
  const std::uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
  xcb_change_window_attributes(c, focused->focus, XCB_CW_EVENT_MASK, &mask);
  ASSERT_TRUE(observer_->sync().isOk());
  auto focusChanges = [&] {
    (void)observer_->sync();
    int changes = 0;
    while (XcbReply<xcb_generic_event_t> e{xcb_poll_for_event(c)}) {
      const std::uint8_t type = e->response_type & 0x7f;
      if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) ++changes;
    }
    return changes;
  };

  QString text;
  while (text.size() < 1000) text += QString::fromUtf8("Ёжик в тумане, 42 hedgehogs. ");
  text.truncate(1000);
  const std::u16string units(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
  struct Case {
    const char* name;
    std::optional<std::size_t> grabAt;  // the piece before which another client grabs
  };
  QString expected;  // the field's text, one run after the other
  for (const Case& run : {Case{"no grab", std::nullopt}, Case{"a grab half-way", 25}}) {
    SCOPED_TRACE(run.name);
    (void)focusChanges();

    X11SecureInput probe(*connection_);
    std::unique_ptr<X11Connection> menu;
    std::size_t piece = 0;
    std::size_t typed = 0;
    bool blocked = false;
    sink_.beginTyping(units);
    for (; typed < units.size(); ++piece) {
      if (run.grabAt && piece == *run.grabAt) {
        EXPECT_EQ(focusChanges(), 2) << "the field saw more than the first check's grab";
        menu = std::move(X11Connection::open()).value();
        auto grab = xcbReply(menu->get(), xcb_grab_keyboard_reply,
                             xcb_grab_keyboard(menu->get(), 0, menu->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
        ASSERT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
      }
      const auto enabled = probe.isEnabled();
      ASSERT_TRUE(enabled.isOk());
      if (*enabled) {
        blocked = true;
        break;
      }
      for (std::size_t end = std::min(typed + 20, units.size()); typed < end;) {
        const auto sent = sink_.type(units.substr(typed, end - typed));
        ASSERT_TRUE(sent.status.isOk());
        typed += sent.units;
        ASSERT_TRUE(test::waitUntil([&] { return sink_.caughtUp(); }));
      }
    }
    ASSERT_TRUE(sink_.endTyping().isOk());
    menu.reset();
    EXPECT_EQ(blocked, run.grabAt.has_value());
    if (run.grabAt) {
      EXPECT_EQ(piece, *run.grabAt);
      EXPECT_FALSE(probe.holder().has_value()) << "a grab that left the focus where it was has no known holder";
    } else {
      EXPECT_EQ(focusChanges(), 2) << "the field saw more than the first check's grab";
    }
    expected += text.left(static_cast<qsizetype>(typed));
    EXPECT_TRUE(waitForField(expected.toStdString()));
    EXPECT_EQ(field(), expected.toStdString());
  }
}

TEST_F(XTestKeystrokeSinkTest, RefusesCharactersNoKeysymNamesAndTypesNothing) {
  LogCapture log;
  const std::vector<std::u16string> texts = {u"a\u0001b", std::u16string(u"a") + char16_t(0xd800) + u"b",
                                              u"a\ufffeb", u"line\nbreak"};
  for (const auto& text : texts) {
    const Status status = sink_.type(text).status;
    EXPECT_EQ(status.code(), StatusCode::invalidArgument) << status.toString();
  }
  ASSERT_TRUE(sink_.type(u"ok").status.isOk());
  EXPECT_TRUE(waitForField("ok"));
  EXPECT_EQ(field(), "ok");
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "typing failed: 1 characters have no X keysym; nothing was typed");
}

TEST_F(XTestKeystrokeSinkTest, AKeymapWithoutSpareKeycodesGivesAClearErrorAndStaysAsItWas) {
  auto original = CoreKeymap::read(*observer_);
  ASSERT_TRUE(original.isOk());
  // Every empty keycode gets a keysym (F35), so there is nothing to borrow.
  CoreKeymap full = *original;
  for (auto& ks : full.keysyms)
    if (ks == XCB_NO_SYMBOL) ks = 0xffe0;
  auto write = [&](const CoreKeymap& map) {
    xcb_change_keyboard_mapping(observer_->get(), static_cast<std::uint8_t>(map.keycodeCount()), map.minKeycode,
                                map.width, map.keysyms.data());
    ASSERT_TRUE(observer_->sync().isOk());
  };
  write(full);
  auto filled = CoreKeymap::read(*observer_);

  LogCapture log;
  const Status status = sink_.type(u"abc Ж").status;
  EXPECT_EQ(status.code(), StatusCode::failedPrecondition) << status.toString();
  EXPECT_TRUE(*filled == *CoreKeymap::read(*observer_));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "typing failed: the keymap has no spare keycode for 1 characters it lacks; nothing was typed");
  // Letters the keymap has still type once nothing is missing.
  ASSERT_TRUE(sink_.type(u"abc").status.isOk());
  EXPECT_TRUE(waitForField("abc"));
  write(*original);
}

TEST_F(XTestKeystrokeSinkTest, PasteChordPastesAndOurControlStaysInvisibleToTheMonitor) {
  QGuiApplication::clipboard()->setText(QStringLiteral("from the clipboard"));
  std::vector<std::uint64_t> flags;
  X11HotkeyMonitor monitor(*connection_);
  connection_->startEventPump();
  monitor.setOnFlagsChanged([&](std::uint64_t f, std::uint16_t, double) { flags.push_back(f); });
  ASSERT_TRUE(monitor.start().isOk());
  sink_.setInjectionObserver([&](std::uint8_t kc, bool press) { monitor.expectInjected(kc, press); });
  ASSERT_TRUE(sink_.paste().isOk());
  EXPECT_TRUE(waitForField("from the clipboard"));
  EXPECT_EQ(field(), "from the clipboard");
  // A real modifier after the chord is the first thing the monitor reports.
  test::fakeKey(observer_->get(), 134, true);
  ASSERT_TRUE(test::waitUntil([&] { return !flags.empty(); }));
  EXPECT_EQ(flags.front(), 0x100010u);
  test::fakeKey(observer_->get(), 134, false);
}

// A window of our own process handles its keys on the thread that types, between the pieces:
// it answers the pings too, so the lent keys go back only after it typed with them, and the last
// piece's letters arrive (as in the onboarding's try-it box).
TEST(XTestKeystrokeSink, TypesIntoAWindowOfItsOwnProcessExactly) {
  QLineEdit field;
  field.show();
  field.activateWindow();
  field.setFocus();
  auto connection = std::move(X11Connection::open()).value();
  xcb_connection_t* c = connection->get();
  ASSERT_TRUE(test::waitUntil([&] {
    auto focus = xcbReply(c, xcb_get_input_focus_reply, xcb_get_input_focus(c));
    return focus && focus->focus == static_cast<xcb_window_t>(field.winId()) && field.hasFocus();
  }));
  XTestKeystrokeSink sink(*connection);
  const QString text = QString::fromUtf8("Проверка связи: съешь же ещё этих мягких булок, ЁЖ! 😀");
  ASSERT_TRUE(typeWhole(sink, std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                  static_cast<std::size_t>(text.size())))
                  .isOk());
  EXPECT_TRUE(test::waitUntil([&] { return field.text() == text; }));
  EXPECT_EQ(field.text().toStdString(), text.toStdString());
  EXPECT_GE(sink.answeredSettles(), 1u);
}

TEST(XTestKeystrokeSink, AServerThatWentAwayIsAnErrorNotACrash) {
  // A display number no other test's server takes, so none answers in its place once it has gone.
  auto server = std::make_unique<test::XvfbSession>("640x480x24", 5000 + ::getpid() % 20000);
  auto connection = X11Connection::forDisplay(server->display());
  XTestKeystrokeSink sink(*connection);
  ASSERT_TRUE(sink.type(u"a").status.isOk());
  server.reset();
  LogCapture log;
  EXPECT_EQ(sink.type(u"Жa").status.code(), StatusCode::unavailable);
  EXPECT_EQ(sink.paste().code(), StatusCode::unavailable);
  EXPECT_FALSE(log.lines().empty());
}

}  // namespace
}  // namespace quorvel
