#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/decoded_piece.h"
#include "core/piece_job.h"
#include "core/tokenizer.h"

namespace quorvel {

// Joins decoded chunks: keeps each job's words, removes a word both sides of a seam heard, and
// carries the case of the first letter across a seam.
namespace JoinAssembler {

struct Word {
  std::vector<std::int64_t> tokens;
  std::int64_t position = 0;  // absolute sample position of the first token

  friend bool operator==(const Word&, const Word&) = default;
};

struct Assembly {
  std::vector<std::vector<std::int64_t>> tokenIds;  // per job, the kept tokens
  std::vector<std::string> texts;                   // per job, their text
};

// Whether the texts of `jobs` are joined with the seam rule: only with a join context, where a
// job meets a neighbour (its keep range ends short of the recording's ends). Otherwise each piece
// is decoded on its own.
bool joinsAtSeams(std::span<const PieceJob> jobs, std::int64_t context);

// The pieces' tokens and texts: `assemble` where joinsAtSeams, else each piece decoded alone.
// Whole-recording recognition and a stream's committed text both take them from here.
Assembly tokensAndTexts(std::span<const PieceJob> jobs, std::span<const DecodedPiece> pieces, std::int64_t context,
                        const Tokenizer& tokenizer);

// `pieces` holds one decoded piece per job, in job order.
Assembly assemble(std::span<const PieceJob> jobs, std::span<const DecodedPiece> pieces,
                  const Tokenizer& tokenizer);

// A word starts at the first token, at the unknown token, or at a piece that begins with the
// space symbol; other tokens, unknown ids included, join the word before.
std::vector<Word> words(const DecodedPiece& piece, const Tokenizer& tokenizer);

// The comparison key of a word: lower-cased, ё as е, letters and numbers only, in NFC.
std::string bare(const Word& word, const Tokenizer& tokenizer);

// `text` with the case of its first letter set like the first letter of `reference`; unchanged
// when either starts (ignoring other characters) with a number or has no letter at all.
std::string matchingFirstLetterCase(std::string_view text, std::string_view reference);

}  // namespace JoinAssembler
}  // namespace quorvel
