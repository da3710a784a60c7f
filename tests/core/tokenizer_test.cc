/*
 * Checks Tokenizer decoding on a hand-built vocabulary: space-symbol handling, unknown and
 * out-of-range ids, and empty symbols. Also checks loading the tone set's vocab.json, including
 * that each missing key and a non-string piece are reported by name.
 */
#include "core/tokenizer.h"

#include <gtest/gtest.h>

#include "core/support/model_sets.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

const std::string kSpace = "\u2581";

TEST(Tokenizer, DecodesByTheSpaceSymbolRules) {
  // The arguments are given in the order of the vocab.json keys tested below: pieces, unknown id 5
  // (the "<unk>" piece), unknown surface and space symbol. Id 6, one past the last piece, and
  // negative ids decode to nothing.
  const Tokenizer tokenizer({kSpace + "hello", kSpace + "wor", "ld", kSpace, "a" + kSpace + "b", "<unk>"}, 5, "??",
                            kSpace);
  struct Case {
    const char* name;
    std::vector<std::int64_t> ids;
    std::string text;
  };
  const Case cases[] = {
      {"empty", {}, ""},
      {"blank and negative ids only", {6, -1, 6, 99}, ""},
      {"words", {0, 1, 2}, "hello world"},
      {"lone space symbol first", {3, 0}, "hello"},
      {"lone space symbol later", {0, 3, 1}, "hello  wor"},
      {"unknown first keeps the next space", {5, 0}, "?? hello"},
      {"space symbol inside a piece", {4}, "a b"},
      {"trailing space stays", {0, 3}, "hello "},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenizer.decode(c.ids), c.text) << c.name;
  EXPECT_EQ(tokenizer.count(), 6);
}

TEST(Tokenizer, UnknownIdOutsideTheVocabularyNeverMatches) {
  const Tokenizer tokenizer({"a", "b"}, 2, "??", kSpace);
  // The unknown id equals the piece count, so id 2 is dropped like any other out-of-range id and
  // is never turned into the unknown surface.
  EXPECT_EQ(tokenizer.decode(std::vector<std::int64_t>{0, 2, 1}), "ab");
}

TEST(Tokenizer, EmptyUnknownSurfaceKeepsTheLeadingRule) {
  const Tokenizer tokenizer({kSpace + "x", "<unk>"}, 1, "", kSpace);
  // An empty unknown surface adds no text, so the next piece is still first and loses its leading
  // space.
  EXPECT_EQ(tokenizer.decode(std::vector<std::int64_t>{1, 0}), "x");
}

TEST(Tokenizer, EmptySpaceSymbolChangesNothing) {
  // With no space symbol nothing is replaced, and unknown id 9 lies outside the two pieces.
  const Tokenizer tokenizer({"ab", "c"}, 9, "", "");
  EXPECT_EQ(tokenizer.decode(std::vector<std::int64_t>{0, 1}), "abc");
}

TEST(Tokenizer, ToneVocabularySpellsTheSelfTestSentence) {
  EngineResult<Tokenizer> tokenizer = Tokenizer::load((test::modelSet("tone") / "vocab.json").string());
  ASSERT_TRUE(tokenizer.isOk()) << tokenizer.error().description();
  EXPECT_EQ(tokenizer->count(), 14);
  // The final id 14 equals the piece count and decodes to nothing, so the text matches
  // kSelfTestTokens alone.
  EXPECT_EQ(tokenizer->decode(std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 4, 7, 8, 9, 10, 11, 14}),
            "Встреча перенесена на пятницу, 23 октября, в половине одиннадцатого утра.");
}

TEST(Tokenizer, LoadRequiresEveryKey) {
  const auto vocab = test::readJson(test::modelSet("tone") / "vocab.json");
  test::TempDir dir;
  // Each key is removed from a fresh copy, so every load fails on that key alone.
  for (const char* key : {"pieces", "unkId", "unkSurface", "spaceSymbol"}) {
    auto json = vocab;
    json.erase(key);
    test::writeJson(dir / "vocab.json", json);
    EngineResult<Tokenizer> tokenizer = Tokenizer::load((dir / "vocab.json").string());
    ASSERT_FALSE(tokenizer.isOk());
    EXPECT_EQ(tokenizer.error().description(), std::string("invalid vocab.json: missing key \"") + key + "\"");
  }
  auto json = vocab;
  // The piece at index 3 becomes a number, and the error names that element.
  json["pieces"][3] = 7;
  test::writeJson(dir / "vocab.json", json);
  EngineResult<Tokenizer> tokenizer = Tokenizer::load((dir / "vocab.json").string());
  ASSERT_FALSE(tokenizer.isOk());
  EXPECT_EQ(tokenizer.error().message(), "key \"pieces[3]\" is not a string");
}

}  // namespace
}  // namespace quorvel
