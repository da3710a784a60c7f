// What a field's own reports on the accessibility bus confirm of a text typed into it, on a
// clock the test moves.
#include "platform/desktop/typing_receipt.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using State = TypingReceipt::State;
using namespace std::chrono_literals;

// The receipt is bound to kApp and kField, while kOtherField stands for any other object; the
// cases use it for reports and focus changes that come from elsewhere.
constexpr const char* kApp = ":1.7";
constexpr const char* kField = "/org/a11y/atspi/accessible/12";
constexpr const char* kOtherField = "/org/a11y/atspi/accessible/13";

// The receipt reads the time only through the lambda that returns now, so a case moves the clock
// by adding to f.now. The 100ms is the limit the cases probe: a full 100ms without a report stops
// the receipt, but 90ms, then a report, then another 90ms does not.
struct Fixture {
  std::chrono::steady_clock::time_point now{};
  TypingReceipt receipt{kApp, kField, [this] { return now; }, 100ms};
};

// One scenario: events drives a fresh fixture, and the other fields hold the expected state, the
// UTF-16 units confirmed and what reports() should say, which is true unless a case says
// otherwise.
struct Case {
  const char* name;
  std::function<void(Fixture&)> events;
  State state;
  std::size_t confirmedUnits;
  bool reports = true;
};

TEST(TypingReceiptTest, ConfirmsOnlyWhatTheFieldReports) {
  const std::vector<Case> cases = {
      {"nothing sent", [](Fixture&) {}, State::confirmed, 0},
      {"sent, not yet shown", [](Fixture& f) { f.receipt.sent(u"hello"); }, State::waiting, 0},
      {"shown in part",
       [](Fixture& f) {
         f.receipt.sent(u"hello");
         f.receipt.inserted(kApp, kField, 3);
       },
       State::waiting, 3},
      {"shown a key at a time",
       [](Fixture& f) {
         f.receipt.sent(u"hey");
         for (int i = 0; i < 3; ++i) f.receipt.inserted(kApp, kField, 1);
       },
       State::confirmed, 3},
      {"more shown than sent counts what was sent",
       [](Fixture& f) {
         // "ab" is 2 units, so the 9 reported are counted only up to 2; "cd" then adds 2 more that
         // are not yet shown, leaving 2 of 4 confirmed and the receipt waiting.
         f.receipt.sent(u"ab");
         f.receipt.inserted(kApp, kField, 9);
         f.receipt.sent(u"cd");
       },
       State::waiting, 2},
      {"a character beyond the first plane is one scalar and two units",
       [](Fixture& f) {
         // The text is 4 UTF-16 units, because the emoji is a surrogate pair; the 2 reported
         // characters cover 'a' and the emoji, which is 1 + 2 = 3 units, while 'b' is still
         // awaited.
         f.receipt.sent(u"a\U0001F600b");
         f.receipt.inserted(kApp, kField, 2);
       },
       State::waiting, 3},
      {"another app's text says nothing",
       [](Fixture& f) {
         f.receipt.sent(u"ab");
         f.receipt.inserted(":1.9", kOtherField, 2);
       },
       State::waiting, 0},
      {"text in another object of the app (a status bar counting lines) says nothing",
       [](Fixture& f) {
         // Only the reports from kField count, 1 + 3 = 4, which matches the length of "abcd"; the
         // report from kOtherField in between adds nothing.
         f.receipt.sent(u"abcd");
         f.receipt.inserted(kApp, kField, 1);
         f.receipt.inserted(kApp, kOtherField, 1);
         f.receipt.inserted(kApp, kField, 3);
       },
       State::confirmed, 4},
      {"another object taking the focus stops",
       [](Fixture& f) {
         f.receipt.sent(u"ab");
         f.receipt.inserted(kApp, kField, 2);
         f.receipt.focused(kApp, kOtherField);
       },
       State::stopped, 2},
      {"another app taking the focus is for the X focus check to see",
       [](Fixture& f) {
         f.receipt.sent(u"ab");
         f.receipt.focused(":1.9", kOtherField);
       },
       State::waiting, 0},
      {"the field taking the focus again goes on",
       [](Fixture& f) {
         f.receipt.sent(u"ab");
         f.receipt.focused(kApp, kField);
       },
       State::waiting, 0},
      {"no report within the limit stops",
       [](Fixture& f) {
         // Exactly 100ms passes with no further report, and reaching the limit is enough to stop
         // the receipt, with 1 of 2 units confirmed.
         f.receipt.sent(u"ab");
         f.receipt.inserted(kApp, kField, 1);
         f.now += 100ms;
       },
       State::stopped, 1},
      {"a field that reports none of its text is typed into as an unreported one",
       [](Fixture& f) {
         // The limit passes without a single report, and state() is read before "cd" is sent, so
         // the lapse is seen first; afterwards the field counts as one that does not report, and
         // all 4 units count as confirmed.
         f.receipt.sent(u"ab");
         f.now += 100ms;
         (void)f.receipt.state();
         f.receipt.sent(u"cd");
       },
       State::confirmed, 4, false},
      {"each report gives the field the limit again",
       [](Fixture& f) {
         // 180ms pass in all, but only 90ms since the last report, which is under the 100ms limit.
         f.receipt.sent(u"abc");
         f.now += 90ms;
         f.receipt.inserted(kApp, kField, 1);
         f.now += 90ms;
       },
       State::waiting, 1},
      {"nothing sent never runs out",
       [](Fixture& f) { f.now += 1h; },
       State::confirmed, 0},
  };
  // Each case gets a new Fixture, so no clock or receipt state carries over; why() is expected to
  // be ok exactly when the state is not stopped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.events(f);
    EXPECT_EQ(f.receipt.state(), c.state);
    EXPECT_EQ(f.receipt.confirmedUnits(), c.confirmedUnits);
    EXPECT_EQ(f.receipt.why().isOk(), c.state != State::stopped);
    EXPECT_EQ(f.receipt.reports(), c.reports);
  }
}

// Once focus moves to another object the receipt is stopped, and neither focus coming back nor a
// full report of both characters undoes it or counts units; why() then carries a non-empty
// message.
TEST(TypingReceiptTest, AStoppedTextStaysStopped) {
  Fixture f;
  f.receipt.sent(u"ab");
  f.receipt.focused(kApp, kOtherField);
  f.receipt.focused(kApp, kField);
  f.receipt.inserted(kApp, kField, 2);
  EXPECT_EQ(f.receipt.state(), State::stopped);
  EXPECT_EQ(f.receipt.confirmedUnits(), 0u);
  EXPECT_NE(f.receipt.why().message(), "");
}

}  // namespace
}  // namespace quorvel
