#include "app/dictation/text_inserter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/dictation/text_chunker.h"
#include "app/support/manual_scheduler.h"
#include "fakes.h"
#include "platform/base/modifier_keys.h"
#include "support/qt/utf8.h"

namespace quorvel {
namespace {

using Outcome = TextInserter::Outcome;

using test::u;

TEST(TextInserter, SanitisingDropsControlCharactersAndSeparatorsOnly) {
  const QChar lone[] = {QChar(0xD83D), QChar('a'), QChar(0xDE00)};
  struct Case {
    QString text;
    QString expected;
  };
  const Case cases[] = {
      {u("one\ntwo\tthree"), u("onetwothree")},
      {u("\r\n\n\u2028\u2029"), u("")},
      {u("a\u0085b\u0007c\u007f"), u("abc")},
      {u("\u200Fשלום\u200E"), u("\u200Fשלום\u200E")},  // direction marks are format, not control
      {u("cafe\u0301 😀"), u("cafe\u0301 😀")},
      {QString(lone, 3), u("a")},  // unpaired surrogates never reach another app
  };
  for (const auto& c : cases) EXPECT_EQ(TextInserter::sanitized(c.text), c.expected) << c.text.toStdString();
}

TEST(TextInserter, ChunksNeverSplitACharacter) {
  const QString letters(45, QLatin1Char('a'));
  const QString skinTone = u("👍🏽");  // 4 units
  const QString family = u("👨‍👩‍👧‍👦");  // 11 units
  const QString heavy = QLatin1Char('e') + QString(24, QChar(0x0301));
  struct Case {
    const char* name;
    QString text;
    std::vector<qsizetype> sizes;
  };
  const Case cases[] = {
      {"45 letters", letters, {20, 20, 5}},
      {"emoji at 18 to 21", QString(18, QLatin1Char('a')) + skinTone + u("bc"), {18, 6}},
      {"combining mark at the edge", QString(19, QLatin1Char('a')) + u("e\u0301x"), {19, 3}},
      {"family joined by ZWJ", QString(15, QLatin1Char('a')) + family, {15, 11}},
      {"one character over the limit", heavy + u("x"), {25, 1}},
      {"empty", QString(), {}},
  };
  for (const auto& c : cases) {
    const QStringList chunks = TextChunker::chunks(c.text, 20);
    std::vector<qsizetype> sizes;
    for (const auto& chunk : chunks) sizes.push_back(chunk.size());
    EXPECT_EQ(sizes, c.sizes) << c.name;
    EXPECT_EQ(chunks.join(QString()), c.text) << c.name;
  }
}

TEST(TextInserter, PastesForThePasteModeOrAListedApp) {
  QuorvelConfig config;
  config.pasteModeApps = {"org.gnome.Terminal"};
  EXPECT_TRUE(TextInserter::pastes(config, std::string("org.gnome.Terminal")));
  EXPECT_FALSE(TextInserter::pastes(config, std::string("org.gnome.terminal")));  // exact match
  EXPECT_FALSE(TextInserter::pastes(config, std::nullopt));
  config.insertMode = QuorvelConfig::InsertMode::paste;
  EXPECT_TRUE(TextInserter::pastes(config, std::nullopt));
}

class TextInserterTest : public ::testing::Test {
 protected:
  TextInserterTest() {
    sink.clipboardReads = &pasteboard.taken;
    Logger::setSinkForTesting([this](const LogRecord& record) { logs.push_back(record.message); });
  }
  ~TextInserterTest() override { Logger::setSinkForTesting({}); }

  // Runs one insert to its end (bounded virtual time).
  Outcome run(const QString& text, bool paste, InsertOptions options = {}) {
    auto task = inserter.insert(text, paste, std::move(options));
    for (int i = 0; i < 100000 && !task.done(); ++i) scheduler.advance(0.001);
    EXPECT_TRUE(task.done());
    return task.result();
  }

  ManualScheduler scheduler{0};
  FakeSink sink;
  FakePasteboard pasteboard;
  FakeKeys keys;
  bool secure = false;
  std::vector<std::string> logs;
  TextInserter inserter{sink, pasteboard, keys, [this] { return secure; }, scheduler};
};

TEST_F(TextInserterTest, GatesAtTheStart) {
  EXPECT_EQ(run(u("\n\n"), false), Outcome{Outcome::empty});
  EXPECT_TRUE(inserter.lastTyped().isEmpty());
  secure = true;
  EXPECT_EQ(run(u("hello"), false), Outcome{Outcome::secureInput});
  EXPECT_EQ(logs, std::vector<std::string>{"secure input is on: not typing"});
  secure = false;
  EXPECT_EQ(run(u("hello"), true, {.target = [] { return false; }}), Outcome{Outcome::targetMismatch});
  EXPECT_TRUE(sink.typed.isEmpty());
  EXPECT_EQ(sink.pastes, 0);
  EXPECT_TRUE(pasteboard.items.empty());
}

TEST_F(TextInserterTest, TypesInPiecesAndStopsWhereAGateCloses) {
  const QString text(45, QLatin1Char('a'));
  EXPECT_EQ(run(text, false), (Outcome{Outcome::typed, 3}));
  EXPECT_EQ(sink.typed, QStringList({QString(20, 'a'), QString(20, 'a'), QString(5, 'a')}));
  EXPECT_EQ(inserter.lastTyped(), text);

  int asked = 0;
  sink.typed.clear();
  // Asked before the start and before each piece: false before the third piece.
  EXPECT_EQ(run(text, false, {.target = [&] { return ++asked < 4; }}), Outcome{Outcome::targetMismatch});
  EXPECT_EQ(inserter.lastTyped(), QString(40, 'a'));

  sink.typed.clear();
  EXPECT_EQ(run(text, false, {.target = [&] {
                                if (sink.typed.size() == 2) secure = true;
                                return true;
                              }}),
            Outcome{Outcome::secureInput});
  EXPECT_EQ(sink.typed.size(), 2);
  EXPECT_EQ(logs.size(), 0u);  // only the gate at the start logs
  // Every typing run, finished or stopped by a gate, ended once.
  EXPECT_EQ(sink.ended, 3);
}

// The sink saw the focus leave the window the text began in: nothing more goes out, and only
// what did counts as typed.
TEST_F(TextInserterTest, TheFocusLeavingTheTextsWindowStopsItAsAChangedTarget) {
  sink.focusLeavesAt = 2;
  EXPECT_EQ(run(QString(45, QLatin1Char('a')), false), Outcome{Outcome::targetMismatch});
  EXPECT_EQ(inserter.lastTyped(), QString(40, QLatin1Char('a')));
  EXPECT_EQ(sink.typed.join(QString()), inserter.lastTyped());
  EXPECT_EQ(sink.ended, 1);
}

// Where the field typed into reports what it took, only that counts, and a text it did not
// show whole is not typed: a program that held keys may have put the rest elsewhere.
TEST_F(TextInserterTest, OnlyWhatTheFieldReportsTakingCountsAsTyped) {
  const Status elsewhere(StatusCode::failedPrecondition, "another element took the focus");
  const Status silent(StatusCode::failedPrecondition, "the field did not show the text in time");
  struct Case {
    const char* name;
    std::optional<int> focusLeavesAt;
    KeystrokeSink::Typed receipt;
    std::optional<KeystrokeSink::Typed> whileBehind;  // until the field has caught up
    Outcome outcome;
    qsizetype typed;
    std::optional<Outcome> stopped;  // what the stop said at once
  };
  const std::vector<Case> cases = {
      {"all shown", std::nullopt, {45, Status::ok()}, std::nullopt, Outcome{Outcome::typed, 3}, 45, std::nullopt},
      {"shown only once caught up", std::nullopt, {45, Status::ok()}, KeystrokeSink::Typed{40, Status::ok()},
       Outcome{Outcome::typed, 3}, 45, std::nullopt},
      {"the rest went elsewhere", std::nullopt, {25, elsewhere, true}, std::nullopt,
       Outcome{Outcome::targetMismatch}, 25, std::nullopt},
      {"the field fell silent", std::nullopt, {10, silent}, std::nullopt, Outcome{Outcome::failed, 0, silent.message()},
       10, std::nullopt},
      {"stopped between pieces, told once the field caught up", 2, {30, elsewhere, true},
       KeystrokeSink::Typed{5, Status::ok()}, Outcome{Outcome::targetMismatch}, 30, Outcome{Outcome::targetMismatch}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink.typed.clear();
    sink.pieces = 0;
    sink.focusLeavesAt = c.focusLeavesAt;
    sink.receipt = c.receipt;
    sink.receiptWhileBehind = c.whileBehind;
    sink.lag = c.whileBehind ? 3 : 0;
    std::optional<Outcome> stopped;
    qsizetype typedAtTheStop = -1;
    EXPECT_EQ(run(QString(45, QLatin1Char('a')), false, {.stopped = [&](const Outcome& outcome) {
                    stopped = outcome;
                    typedAtTheStop = inserter.lastTyped().size();
                  }}),
              c.outcome);
    EXPECT_EQ(inserter.lastTyped(), QString(c.typed, QLatin1Char('a')));
    EXPECT_EQ(stopped, c.stopped);
    if (c.stopped) {
      EXPECT_EQ(typedAtTheStop, c.typed);
    }
  }
}

// What keeps the next key from the app in front (a popup of ours holding the keyboard) holds
// the paste chord back too.
TEST_F(TextInserterTest, APasteWaitsUntilTheSinkHasCaughtUp) {
  sink.behind = 30;
  auto task = inserter.insert(u("hi"), true, {});
  scheduler.advance(0.02);
  EXPECT_EQ(sink.pastes, 0);
  for (int i = 0; i < 1000 && !task.done(); ++i) scheduler.advance(0.001);
  ASSERT_TRUE(task.done());
  EXPECT_EQ(task.result(), Outcome{Outcome::pasted});
  EXPECT_EQ(sink.pastes, 1);
}

// A sink that lends itself keys types a piece as far as it can, and goes on once the app in
// front has caught up; the lent keys go back only after that app typed with them.
TEST_F(TextInserterTest, APieceTypedInPartGoesOnOnceTheTargetCaughtUp) {
  sink.most = 8;
  sink.lag = 3;
  const QString text = u("abcdefghijklmnopqrstuvwxyz");  // pieces of 20 and 6
  EXPECT_EQ(run(text, false), (Outcome{Outcome::typed, 2}));
  EXPECT_EQ(sink.typed.join(QString()), text);
  EXPECT_EQ(inserter.lastTyped(), text);
  EXPECT_EQ(sink.calls, QStringList({"type abcdefgh", "caught up", "type ijklmnop", "caught up", "type qrst",
                                     "type uvwxyz", "caught up", "end"}));
}

TEST_F(TextInserterTest, HugeTextIsTypedWhole) {
  QString text;
  for (int i = 0; i < 20000; ++i) text += u("Ünïcödé 😀 ");
  EXPECT_EQ(run(text, false).kind, Outcome::typed);
  EXPECT_EQ(sink.typed.join(QString()), text);
  for (const auto& chunk : sink.typed) EXPECT_LE(chunk.size(), 20);
}

TEST_F(TextInserterTest, WaitsForHeldModifiers) {
  keys.flags = ModifierFlags::command | ModifierFlags::rightCommand;
  auto task = inserter.insert(u("hi"), false, {});
  scheduler.advance(0.99);
  EXPECT_TRUE(sink.typed.isEmpty());
  keys.flags = 0;
  scheduler.advance(0.05);
  ASSERT_TRUE(task.done());
  EXPECT_EQ(task.result(), (Outcome{Outcome::typed, 1}));

  sink.typed.clear();
  keys.flags = ModifierFlags::control;
  EXPECT_EQ(run(u("hi"), false), Outcome{Outcome::modifiersHeld});
  EXPECT_TRUE(sink.typed.isEmpty());
  EXPECT_TRUE(inserter.lastTyped().isEmpty());

  // Shift never holds typing up.
  keys.flags = ModifierFlags::shift;
  EXPECT_EQ(run(u("hi"), false).kind, Outcome::typed);
}

TEST_F(TextInserterTest, KeepWaitingMovesTheDeadline) {
  keys.flags = ModifierFlags::option;
  bool capturing = true;
  auto task = inserter.insert(u("hi"), false, {.keepWaiting = [&] { return capturing; }});
  scheduler.advance(10);
  EXPECT_FALSE(task.done());
  capturing = false;
  scheduler.advance(1.9);
  EXPECT_FALSE(task.done());
  scheduler.advance(0.2);
  ASSERT_TRUE(task.done());
  EXPECT_EQ(task.result(), Outcome{Outcome::modifiersHeld});
}

TEST_F(TextInserterTest, CancellationStopsBetweenPiecesAndInWaits) {
  auto typing = inserter.insert(QString(45, 'a'), false, {});
  typing.cancel();
  scheduler.advance(1);
  ASSERT_TRUE(typing.done());
  EXPECT_EQ(typing.result(), Outcome{Outcome::targetMismatch});
  EXPECT_EQ(sink.typed.size(), 1);
  EXPECT_EQ(sink.ended, 1) << "a cancelled run gives back what it lent";

  keys.flags = ModifierFlags::command;
  auto waiting = inserter.insert(u("hi"), false, {.modifierWait = 100});
  scheduler.advance(1);
  waiting.cancel();
  scheduler.advance(0.05);
  ASSERT_TRUE(waiting.done());
  EXPECT_EQ(waiting.result(), Outcome{Outcome::modifiersHeld});
}

// The app quits mid-text: the pipeline (inserter, sink, clipboard, keys) goes while the
// scheduler, and with it the suspended work, lives on. The run ends with the inserter, and the
// work never touches what went (AddressSanitizer watches), whether the scheduler later drops it
// unrun or still runs it.
TEST(TextInserterLifetime, QuittingMidRunEndsItCleanly) {
  struct Case {
    const char* name;
    bool paste;
    std::uint64_t held;
    bool schedulerRunsOn;
    int ended;
  };
  const Case cases[] = {
      {"paused between pieces", false, 0, false, 1},
      {"paused between pieces, the loop running on", false, 0, true, 1},
      {"waiting for held keys", false, ModifierFlags::control, false, 1},
      {"waiting for held keys, the loop running on", false, ModifierFlags::control, true, 1},
      {"waiting to restore the clipboard", true, 0, true, 0},
      {"a paste waiting for held keys", true, ModifierFlags::control, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualScheduler scheduler{0};
    auto sink = std::make_unique<FakeSink>();
    auto pasteboard = std::make_unique<FakePasteboard>();
    auto keys = std::make_unique<FakeKeys>();
    pasteboard->items = {PasteboardItem{{{QStringLiteral("text/plain"), QByteArray("saved")}}}};
    keys->flags = c.held;
    auto inserter = std::make_unique<TextInserter>(*sink, *pasteboard, *keys, [] { return false; }, scheduler);
    auto task = inserter->insert(QString(45, 'a'), c.paste, {.modifierWait = 100});
    scheduler.advance(0.001);
    ASSERT_FALSE(task.done());
    inserter.reset();
    EXPECT_EQ(sink->ended, c.ended) << "the lent keys go back before the sink goes";
    sink.reset();
    pasteboard.reset();
    keys.reset();
    if (c.schedulerRunsOn) {
      scheduler.advance(1);
      EXPECT_TRUE(task.done());
    }
  }
}

const QString kImage = QStringLiteral("image/png");
const QString kText = QStringLiteral("text/plain;charset=utf-8");

TEST_F(TextInserterTest, PasteRestoresTheClipboardUnlessSomeoneChangedIt) {
  const PasteboardItem before{{{kImage, QByteArray("PNG")}, {kText, QByteArray("old")}}};
  pasteboard.items = {before};
  auto task = inserter.insert(u("new\ttext"), true, {});
  EXPECT_EQ(sink.pastes, 1);
  ASSERT_EQ(pasteboard.items.size(), 1u);
  EXPECT_EQ(pasteboard.items[0].entries[0], std::make_pair(kText, QByteArray("newtext")));
  EXPECT_EQ(inserter.lastTyped(), u("newtext"));
  scheduler.advance(0.299);
  EXPECT_FALSE(task.done());
  scheduler.advance(0.001);
  ASSERT_TRUE(task.done());
  EXPECT_EQ(task.result(), Outcome{Outcome::pasted});
  EXPECT_EQ(pasteboard.items, std::vector<PasteboardItem>{before});

  auto second = inserter.insert(u("again"), true, {});
  scheduler.advance(0.1);
  pasteboard.copy(kText, "copied meanwhile");
  scheduler.advance(0.3);
  ASSERT_TRUE(second.done());
  EXPECT_EQ(pasteboard.items[0].entries[0].second, QByteArray("copied meanwhile"));
}

// The clipboard stays ours until the app in front has taken it (a busy one takes it late), and a
// paste it never takes is no paste.
TEST_F(TextInserterTest, APasteWaitsForTheAppToTakeItAndOneNeverTakenIsNotPasted) {
  const PasteboardItem before{{{kText, QByteArray("old")}}};
  pasteboard.items = {before};
  sink.clipboardReads = nullptr;
  auto late = inserter.insert(u("late"), true, {});
  scheduler.advance(1.0);
  EXPECT_FALSE(late.done());
  EXPECT_EQ(pasteboard.items[0].entries[0].second, QByteArray("late"));
  ++pasteboard.taken;
  scheduler.advance(0.02);
  ASSERT_TRUE(late.done());
  EXPECT_EQ(late.result(), Outcome{Outcome::pasted});
  EXPECT_EQ(pasteboard.items, std::vector<PasteboardItem>{before});

  const Outcome never = run(u("never"), true);
  EXPECT_EQ(never.kind, Outcome::failed);
  EXPECT_EQ(never.error, "the app in front took nothing from the clipboard");
  EXPECT_EQ(inserter.lastTyped(), QString());
  EXPECT_EQ(pasteboard.items, std::vector<PasteboardItem>{before});
}

TEST_F(TextInserterTest, PasteOverAnEmptyOrSecretClipboardLeavesItEmpty) {
  EXPECT_EQ(run(u("one"), true), Outcome{Outcome::pasted});
  EXPECT_TRUE(pasteboard.items.empty());

  pasteboard.items = {PasteboardItem{{{kText, QByteArray("hunter2")}, {QStringLiteral("x-kde-passwordManagerHint"), QByteArray("secret")}}}};
  EXPECT_EQ(run(u("two"), true), Outcome{Outcome::pasted});
  EXPECT_TRUE(pasteboard.items.empty());
}

TEST_F(TextInserterTest, PasteChecksSecureInputAgainAfterTheWait) {
  pasteboard.items = {PasteboardItem{{{kText, QByteArray("old")}}}};
  keys.flags = ModifierFlags::command;
  auto task = inserter.insert(u("text"), true, {});
  scheduler.advance(0.5);
  secure = true;  // a password prompt grabbed the keyboard while the user held Command
  keys.flags = 0;
  scheduler.advance(0.05);
  ASSERT_TRUE(task.done());
  EXPECT_EQ(task.result(), Outcome{Outcome::secureInput});
  EXPECT_EQ(sink.pastes, 0);
  EXPECT_EQ(pasteboard.changes, 0);
}

// The focus moves while the clipboard's owner takes its time to hand over what it holds: the
// chord would paste into the other field.
TEST_F(TextInserterTest, APasteChecksTheTargetAgainAfterReadingTheClipboard) {
  pasteboard.items = {PasteboardItem{{{kText, QByteArray("old")}}}};
  bool moved = false;
  pasteboard.whileRead = [&] { moved = true; };
  EXPECT_EQ(run(u("text"), true, {.target = [&] { return !moved; }}), Outcome{Outcome::targetMismatch});
  EXPECT_EQ(sink.pastes, 0);
  EXPECT_EQ(pasteboard.changes, 0) << "the clipboard is the user's still";
  EXPECT_TRUE(inserter.lastKeySent() == std::nullopt);
}

TEST_F(TextInserterTest, CancellingAPasteDoesNotCutTheRestoreShort) {
  pasteboard.items = {PasteboardItem{{{kText, QByteArray("old")}}}};
  auto task = inserter.insert(u("text"), true, {});
  task.cancel();
  scheduler.advance(0.2);
  EXPECT_FALSE(task.done());
  EXPECT_EQ(pasteboard.items[0].entries[0].second, QByteArray("text"));
  scheduler.advance(0.1);
  ASSERT_TRUE(task.done());
  EXPECT_EQ(pasteboard.items[0].entries[0].second, QByteArray("old"));
}

}  // namespace
}  // namespace quorvel
