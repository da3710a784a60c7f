/*
 * Checks LiveText, which compares each new transcript with the text already typed. next yields
 * only what lies beyond typed and stops for good once a transcript departs from it. remainder
 * gives what is left to type and whether the transcript continued typed, and the static part is
 * checked on its own.
 */
#include "app/dictation/live_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/qt/utf8.h"

namespace quorvel {
namespace {

using test::u;

TEST(LiveText, YieldsOnlyTheNewPartAndStopsForGoodOnDivergence) {
  LiveText live;
  live.typed = u("Hello");
  EXPECT_EQ(live.next(u("Hello world")), u(" world"));
  EXPECT_EQ(live.next(u("Hello")), std::nullopt);
  // next leaves typed as it was: after " world" was yielded, typed is still "Hello", so this
  // transcript matches it and yields " there".
  EXPECT_EQ(live.next(u("\n  Hello there")), u(" there"));  // leading break and spaces ignored
  EXPECT_FALSE(live.stopped);
  EXPECT_EQ(live.next(u("Help me")), std::nullopt);
  EXPECT_TRUE(live.stopped);
  EXPECT_TRUE(live.diverged);
  EXPECT_EQ(live.next(u("Hello world again")), std::nullopt);

  LiveText empty;
  EXPECT_EQ(empty.next(u("")), std::nullopt);
  // With nothing typed, the whole transcript is new, and a leading direction mark is kept as text.
  EXPECT_EQ(empty.next(u("\u200Fשלום")), u("\u200Fשלום"));  // a direction mark is no space
}

TEST(LiveText, RemainderAndTheTypedPart) {
  LiveText live;
  live.typed = u("Hello wor");
  // A transcript that continues typed gives the rest and true; one that does not gives false, with
  // either the whole text or what follows the shared "Hello ".
  EXPECT_EQ(live.remainder(u("Hello world.")), (LiveText::Remainder{u("ld."), true}));
  EXPECT_EQ(live.remainder(u("Yellow world")), (LiveText::Remainder{u("Yellow world"), false}));
  EXPECT_EQ(live.remainder(u("Hello there")), (LiveText::Remainder{u("there"), false}));
  live.typed = u("naïve 😀");
  // Prefixes are matched across multi-unit characters such as "ï" and the emoji.
  EXPECT_EQ(live.remainder(u("naïve 😀 ok")), (LiveText::Remainder{u(" ok"), true}));

  EXPECT_EQ(LiveText::part(u("world"), u(" wor"), u(" world")), u("wor"));
  EXPECT_EQ(LiveText::part(u("world"), u(""), u(" world")), u(""));
  EXPECT_EQ(LiveText::part(u("😀x"), u(" 😀"), u(" 😀x")), u("😀"));
}

}  // namespace
}  // namespace quorvel
