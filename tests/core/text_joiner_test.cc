#include "core/text_joiner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(TextJoiner, JoinsNonEmptyTextsWithSingleSpaces) {
  struct Case {
    std::vector<std::string> texts;
    std::string joined;
  };
  const std::vector<Case> cases{
      {{}, ""},
      {{"", ""}, ""},
      {{"a", "", "b"}, "a b"},
      {{"", "a"}, "a"},
      {{"a ", " ", "b"}, "a    b"},  // strings of spaces are not empty; nothing is trimmed
  };
  for (const Case& c : cases) EXPECT_EQ(TextJoiner::join(c.texts), c.joined);
}

}  // namespace
}  // namespace quorvel
