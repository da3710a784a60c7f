/*
 * Decides whether a dictated text gets a leading space, from the app and time of the last recorded
 * insertion, checked case by case against one insertion recorded at 50 s into the text editor. The
 * cases show that the space is added only when the app matches, the setting is on, time has moved
 * forward but by less than the window, and the text does not already begin with punctuation, a
 * closing quote or a space of its own.
 */
#include "app/dictation/auto_space_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/qt/utf8.h"

namespace quorvel {
namespace {

using test::u;

TEST(AutoSpacePolicy, SpacesOnlyBetweenRecentInsertionsIntoTheSameApp) {
  const std::optional<std::string> editor = "org.gnome.TextEditor";
  struct Case {
    const char* name;
    QString text;
    std::optional<std::string> app;
    double now;
    bool enabled;
    QString expected;
  };
  // Against the record at 50 s: 100 is 50 s later and gets the space, while 110 is 60 s later,
  // exactly the window, and gets none; 40 lies before the record.
  const Case cases[] = {
      {"same app 50 s later", u("world"), editor, 100, true, u(" world")},
      {"exactly the window later", u("world"), editor, 110, true, u("world")},
      {"another app", u("world"), std::string("firefox"), 100, true, u("world")},
      {"setting off", u("world"), editor, 100, false, u("world")},
      {"a comma", u(", world"), editor, 100, true, u(", world")},
      {"an ellipsis", u("\u2026 and"), editor, 100, true, u("\u2026 and")},
      {"a closing quote", u("\u201D"), editor, 100, true, u("\u201D")},
      {"a leading space", u(" world"), editor, 100, true, u(" world")},
      {"a no-break space", u("\u00A0x"), editor, 100, true, u("\u00A0x")},
      {"a dot with a combining mark is no dot", u(".\u0301"), editor, 100, true, u(" .\u0301")},
      {"no front app", u("world"), std::nullopt, 100, true, u("world")},
      {"a clock that went backwards", u("world"), editor, 40, true, u("world")},
      {"empty", u(""), editor, 100, true, u("")},
      {"an emoji", u("😀"), editor, 100, true, u(" 😀")},
  };
  AutoSpacePolicy policy;
  // Before any record there is nothing to space after, even for the same app and time.
  EXPECT_EQ(policy.apply(u("world"), editor, 100, true), u("world"));  // nothing recorded yet
  policy.record(editor, 50);
  for (const auto& c : cases) {
    EXPECT_EQ(policy.apply(c.text, c.app, c.now, c.enabled), c.expected) << c.name;
  }
  // A record with no app never matches, not even a later text that also has no app.
  AutoSpacePolicy unnamed;
  unnamed.record(std::nullopt, 50);
  EXPECT_EQ(unnamed.apply(u("world"), std::nullopt, 51, true), u("world"));
}

}  // namespace
}  // namespace quorvel
