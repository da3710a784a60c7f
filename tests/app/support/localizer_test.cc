/*
 * Checks that a Localizer lookup with no entry gives back its key, and that fill replaces each
 * placeholder with the next argument in a single left-to-right pass. Extra arguments are ignored.
 */
#include "app/support/localizer.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(Localizer, MissingEntryIsItsOwnKeyAndShippedEntriesGiveLinuxWording) {
  EXPECT_EQ(Localizer::tr("No entry for this key"), QStringLiteral("No entry for this key"));
  EXPECT_EQ(Localizer::tr("Accessibility access needed"), QStringLiteral("Typing needs an X11 session"));
}

TEST(Localizer, FillsPlaceholdersInOnePass) {
  struct Case {
    const char* text;
    QStringList args;
    const char* expected;
  };
  // In the last case "100%@" with "%" gives "100%", because the inserted % is never read as the
  // start of another placeholder.
  const Case cases[] = {
      {"%@ took %lld ms", {"Engine", "12"}, "Engine took 12 ms"},
      {"name: %@", {"%@ and %1"}, "name: %@ and %1"},  // a value is never expanded again
      {"%@ and %@", {"one"}, "one and %@"},             // a placeholder without a value stays
      {"no placeholders", {"unused"}, "no placeholders"},
      {"100%@", {"%"}, "100%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Localizer::fill(QString::fromUtf8(c.text), c.args), QString::fromUtf8(c.expected)) << c.text;
  }
  // format on a shipped entry with no placeholders returns the localized wording and drops the
  // surplus argument.
  EXPECT_EQ(Localizer::format("Accessibility access needed", {"x"}), QStringLiteral("Typing needs an X11 session"));
}

}  // namespace
}  // namespace quorvel
