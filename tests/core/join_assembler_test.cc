/*
 * Tests JoinAssembler on a small vocabulary: splitting a decoded piece into words, the bare form
 * used to compare words, copying first-letter case, and joining pieces at seams. At a seam, words
 * outside each job's keep range are dropped, and a word repeated across the boundary is kept once.
 * Seams run left to right, and each one sees what earlier seams left. Other cases check when seams
 * apply and which texts are given without them.
 */
#include "core/join_assembler.h"

#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using JoinAssembler::Word;

// These are the open ends of a keep range, used for the first job's lower bound and the last job's
// upper bound.
constexpr std::int64_t kMin = SampleRange::kOpenLower;
constexpr std::int64_t kMax = SampleRange::kOpenUpper;

// Each value equals the index of its text in the vocabulary below, so both lists must keep the
// same order. There are 17 entries, so id 17 lies outside the vocabulary.
enum Id : std::int64_t {
  kHello, kWor, kLd, kHelloCap, kComma, kYolka, kElka, kParisCap, kParis, kBang, kQuestion,
  kEAcuteDecomposed, kEAcute, kThree, kWorld, kUnk, kYolkaCaps,
};

Tokenizer vocabulary() {
  return Tokenizer({"▁hello", "▁wor", "ld", "▁Hello", ",", "▁ёлка", "▁елка", "▁Paris", "▁paris", "▁!", "▁?",
                    "▁e\u0301", "▁\u00e9", "▁3", "▁world", "<unk>", "▁ЁЛКА"},
                   kUnk, "⁇", "▁");
}

// Two jobs whose keep ranges meet at 1000.
std::vector<PieceJob> twoJobs() {
  // Each job lists its chunk, its decode window and its keep range. The first job keeps positions
  // below 1000, and the second keeps positions from 1000 on.
  return {{{0, 990}, {0, 1990}, {kMin, 1000}}, {{1010, 3000}, {0, 3000}, {1000, kMax}}};
}

// Positions use the same sample coordinates as the jobs' ranges, so they decide which keep range a
// word falls in.
DecodedPiece piece(std::vector<std::pair<std::int64_t, std::int64_t>> tokenAtPosition) {
  DecodedPiece p;
  for (auto [token, position] : tokenAtPosition) {
    p.tokens.push_back(token);
    p.positions.push_back(position);
  }
  return p;
}

TEST(JoinAssemblerWords, SpaceSymbolAndUnknownStartWords) {
  const Tokenizer tok = vocabulary();
  // A Word holds its token ids and the position of its first token: "▁wor" starts a word at 20,
  // and "ld" joins it.
  EXPECT_EQ(JoinAssembler::words(piece({{kHello, 10}, {kWor, 20}, {kLd, 30}}), tok),
            (std::vector<Word>{{{kHello}, 10}, {{kWor, kLd}, 20}}));
  // The first token starts a word even without the space symbol; unk starts one even before "ld".
  EXPECT_EQ(JoinAssembler::words(piece({{kLd, 5}, {kUnk, 6}, {kLd, 7}}), tok),
            (std::vector<Word>{{{kLd}, 5}, {{kUnk, kLd}, 6}}));
  // Ids outside the vocabulary (the blank, negatives) join the word before.
  EXPECT_EQ(JoinAssembler::words(piece({{kHello, 1}, {17, 2}, {-1, 3}}), tok),
            (std::vector<Word>{{{kHello, 17, -1}, 1}}));
  // Tokens beyond the positions are ignored.
  DecodedPiece ragged = piece({{kHello, 1}});
  ragged.tokens.push_back(kWorld);
  EXPECT_EQ(JoinAssembler::words(ragged, tok), (std::vector<Word>{{{kHello}, 1}}));
}

TEST(JoinAssemblerBare, CaseYoPunctuationAndNormalisationDoNotMatter) {
  const Tokenizer tok = vocabulary();
  struct Case {
    std::vector<std::int64_t> a, b;
    bool equal;
  };
  const std::vector<Case> cases{
      {{kHelloCap}, {kHello, kComma}, true},
      {{kYolka}, {kElka}, true},
      {{kYolkaCaps}, {kElka}, true},
      {{kEAcuteDecomposed}, {kEAcute}, true},
      {{kBang}, {kQuestion}, true},  // both bare forms are empty
      {{kHello}, {kWorld}, false},
      {{kThree}, {kBang}, false},
  };
  for (const Case& c : cases) {
    // Words are compared by their bare forms, not their ids, so different tokens can still count
    // as the same word.
    EXPECT_EQ(JoinAssembler::bare({c.a, 0}, tok) == JoinAssembler::bare({c.b, 0}, tok), c.equal)
        << tok.decode(c.a) << " / " << tok.decode(c.b);
  }
  // The bare form lower-cases letters, turns ё into е and drops punctuation, as "ЁЛКА," → "елка"
  // shows.
  EXPECT_EQ(JoinAssembler::bare({{kYolkaCaps, kComma}, 0}, tok), "елка");
}

TEST(JoinAssemblerCase, FirstLetterFollowsTheReference) {
  struct Case {
    const char* text;
    const char* reference;
    const char* result;
  };
  const std::vector<Case> cases{
      {"paris is", "Paris", "Paris is"},
      {"Paris", "paris", "paris"},
      {"«ёлка»", "Ёлка", "«Ёлка»"},
      {"straße", "Straße", "Straße"},
      {"ßa", "S", "SSa"},          // the upper-case form may be longer
      {"paris", "3 Paris", "paris"},  // a reference starting with a number changes nothing
      {"3 paris", "Paris", "3 paris"},
      {"paris", "...", "paris"},
      {"", "Paris", ""},
      {"!?", "Paris", "!?"},
  };
  for (const Case& c : cases) {
    // Only the first letter takes the reference's case, and leading punctuation in the text is
    // skipped. A text or reference that starts with a digit or has no letter leaves the text
    // unchanged.
    EXPECT_EQ(JoinAssembler::matchingFirstLetterCase(c.text, c.reference), c.result) << c.text << " / " << c.reference;
  }
}

struct SeamCase {
  const char* name;
  DecodedPiece left, right;
  std::vector<std::string> texts;
  std::vector<std::vector<std::int64_t>> tokenIds;
};

class JoinAssemblerSeam : public ::testing::TestWithParam<SeamCase> {};

TEST_P(JoinAssemblerSeam, Assembles) {
  const Tokenizer tok = vocabulary();
  const std::vector<DecodedPiece> pieces{GetParam().left, GetParam().right};
  const auto jobs = twoJobs();
  // With twoJobs the seam lies at 1000: the left piece keeps words below it, and the right piece
  // keeps words from it on.
  const JoinAssembler::Assembly out = JoinAssembler::assemble(jobs, pieces, tok);
  EXPECT_EQ(out.texts, GetParam().texts);
  EXPECT_EQ(out.tokenIds, GetParam().tokenIds);
}

// In DuplicateRemoved, "hello," at 1010 has the same bare form as "Hello" at 900, so the right
// copy goes. When either side also holds the word beyond the boundary, both copies stay. A dropped
// left word at the seam still lends its case to the right text, while the token ids keep kParis.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinAssemblerSeam,
    ::testing::Values(
        SeamCase{"DuplicateRemoved", piece({{kWorld, 100}, {kHelloCap, 900}}),
                 piece({{kHello, 1010}, {kComma, 1020}, {kWorld, 1500}}), {"world Hello", "world"}, {{kWorld, kHelloCap}, {kWorld}}},
        SeamCase{"WordsOutsideTheKeepRangeAreDropped", piece({{kWorld, 100}, {kHello, 1200}}),
                 piece({{kWorld, 300}, {kParis, 1500}}), {"world", "paris"}, {{kWorld}, {kParis}}},
        SeamCase{"LeftHasItAgainBeyondTheBoundary", piece({{kWorld, 100}, {kHello, 900}, {kHello, 1100}}),
                 piece({{kHello, 1010}, {kWorld, 1500}}), {"world hello", "hello world"},
                 {{kWorld, kHello}, {kHello, kWorld}}},
        SeamCase{"RightHasItAgainBeforeTheBoundary", piece({{kWorld, 100}, {kHello, 900}}),
                 piece({{kHello, 950}, {kHello, 1010}, {kWorld, 1500}}), {"world hello", "hello world"},
                 {{kWorld, kHello}, {kHello, kWorld}}},
        SeamCase{"CaseCopiedFromTheLeftPiece", piece({{kWorld, 100}, {kHello, 900}, {kParisCap, 1100}}),
                 piece({{kParis, 1010}, {kWorld, 1500}}), {"world hello", "Paris world"},
                 {{kWorld, kHello}, {kParis, kWorld}}},
        SeamCase{"EmptySideRemovesNothing", piece({}), piece({{kHello, 1010}}), {"", "hello"}, {{}, {kHello}}}),
    [](const auto& info) { return info.param.name; });

TEST(JoinAssembler, SeamsRunInOrderOnWhatEarlierSeamsLeft) {
  const Tokenizer tok = vocabulary();
  const std::vector<PieceJob> jobs{{{0, 1}, {0, 1}, {kMin, 1000}},
                                   {{0, 1}, {0, 1}, {1000, 2000}},
                                   {{0, 1}, {0, 1}, {2000, kMax}}};
  // The first seam empties the middle piece, so the second seam has nothing on its left.
  const std::vector<DecodedPiece> pieces{piece({{kWorld, 500}, {kHello, 900}}), piece({{kHello, 1100}}),
                                         piece({{kHello, 2050}, {kParis, 2500}})};
  // Seam one removes the middle piece's "hello" as a copy of the first piece's last word, which
  // empties the middle piece. Seam two therefore compares against nothing, and the third piece
  // keeps its "hello".
  const auto out = JoinAssembler::assemble(jobs, pieces, tok);
  EXPECT_EQ(out.texts, (std::vector<std::string>{"world hello", "", "hello paris"}));
  EXPECT_EQ(out.tokenIds, (std::vector<std::vector<std::int64_t>>{{kWorld, kHello}, {}, {kHello, kParis}}));

  // With a word left in the middle, the second seam compares against it.
  const std::vector<DecodedPiece> more{piece({{kWorld, 500}, {kHello, 900}}),
                                       piece({{kHello, 1100}, {kWorld, 1900}}),
                                       piece({{kWorld, 2050}, {kParis, 2500}})};
  // Here the middle piece keeps "world" at 1900, which matches "world" at 2050 in the third piece,
  // so seam two removes that word.
  EXPECT_EQ(JoinAssembler::assemble(jobs, more, tok).texts,
            (std::vector<std::string>{"world hello", "world", "paris"}));
}

struct SeamRuleCase {
  const char* name;
  std::vector<SampleRange> chunks;
  std::int64_t sampleCount;
  std::int64_t context;
  bool joined;
};

// Whole recordings take every job, a stream's committed text the ready ones (never the last):
// both join at seams exactly where a job meets a neighbour and a context was asked for.
TEST(JoinAssembler, JoinsAtSeamsOnlyWhereJobsMeetWithAContext) {
  const std::vector<SeamRuleCase> cases = {
      {"one chunk", {{0, 5000}}, 5000, 1000, false},
      {"two chunks", {{0, 5000}, {5000, 9000}}, 9000, 1000, true},
      {"two chunks without a context", {{0, 5000}, {5000, 9000}}, 9000, 0, false},
      {"a negative context", {{0, 5000}, {5000, 9000}}, 9000, -5, false},
  };
  for (const SeamRuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PieceJob> jobs = PieceJob::jobs(c.chunks, c.sampleCount, c.context);
    // Seams are joined only with at least two chunks and a positive context; a zero or negative
    // context turns them off.
    EXPECT_EQ(JoinAssembler::joinsAtSeams(jobs, c.context), c.joined);
    // A stream whose first job alone is ready still has a seam ahead of it.
    if (jobs.size() >= 2) {
      // Checking only the first job must give the same answer as checking all of them, as happens
      // for a stream whose later jobs are not ready yet.
      EXPECT_EQ(JoinAssembler::joinsAtSeams(std::span(jobs).first(1), c.context), c.joined);
    }
  }
}

TEST(JoinAssembler, TextsWithoutSeamsAreEachPieceDecoded) {
  const Tokenizer tok = vocabulary();
  const std::vector<PieceJob> one{{{0, 3000}, {0, 3000}, {kMin, kMax}}};
  const std::vector<DecodedPiece> pieces{piece({{kHello, 100}, {kComma, 200}, {kWorld, 2900}})};
  // With a single job whose keep range is open on both ends, the piece is decoded whole; the comma
  // joins "hello" with no space.
  const JoinAssembler::Assembly out = JoinAssembler::tokensAndTexts(one, pieces, 16000, tok);
  EXPECT_EQ(out.texts, std::vector<std::string>{"hello, world"});
  EXPECT_EQ(out.tokenIds, (std::vector<std::vector<std::int64_t>>{{kHello, kComma, kWorld}}));
  // With a seam, words past the keep range go.
  const auto jobs = twoJobs();
  const std::vector<DecodedPiece> two{piece({{kWorld, 100}, {kHello, 1200}}), piece({{kParis, 1500}})};
  // "hello" at 1200 lies beyond the left keep range, so only "world" remains on the left.
  EXPECT_EQ(JoinAssembler::tokensAndTexts(jobs, two, 16000, tok).texts, (std::vector<std::string>{"world", "paris"}));
}

}  // namespace
}  // namespace quorvel
