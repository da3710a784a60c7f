/*
 * Turns decoded pieces of overlapping jobs into token ids and texts per job. words splits a
 * piece's tokens into words; a word starts at the first token, at the unknown id, or where a
 * token's piece begins with the space symbol. assemble keeps each job's words by position, drops a
 * word repeated on both sides of a seam and gives the right job's first letter the case the left
 * job heard. Words compare by bareText: NFC, lowercase, letters and numbers only. tokensAndTexts
 * takes this path only when joinsAtSeams holds; otherwise each piece passes through whole.
 */
#include "core/join_assembler.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace quorvel::JoinAssembler {
namespace {

icu::UnicodeString fromUtf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

icu::UnicodeString nfc(const icu::UnicodeString& s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return s;
  icu::UnicodeString out = normalizer->normalize(s, status);
  // On any normalisation failure the input comes back unchanged.
  return U_FAILURE(status) ? s : out;
}

// The user-perceived characters of `s`, as [start, end) code-unit offsets.
std::vector<std::pair<int32_t, int32_t>> graphemes(const icu::UnicodeString& s) {
  std::vector<std::pair<int32_t, int32_t>> out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) {
    // Without break data, fall back to one character per code point.
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) out.emplace_back(i, s.moveIndex32(i, 1));
    return out;
  }
  it->setText(s);
  int32_t start = it->first();
  // Pairs consecutive break positions; an empty string yields no characters.
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    out.emplace_back(start, end);
  }
  return out;
}

bool isLetter(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }
bool isNumber(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }

icu::UnicodeString upper(icu::UnicodeString s) { return s.toUpper(icu::Locale::getRoot()); }
icu::UnicodeString lower(icu::UnicodeString s) { return s.toLower(icu::Locale::getRoot()); }

bool isUppercase(const icu::UnicodeString& character) {
  if (character.countChar32() == 1 && u_isUUppercase(character.char32At(0))) return true;
  // A character of several code points is uppercase when uppercasing leaves it alone and
  // lowercasing changes it.
  return upper(character) == character && lower(character) != character;
}

// The first character of `s` that is a letter or a number, if any.
std::optional<std::pair<int32_t, int32_t>> firstLetterOrNumber(const icu::UnicodeString& s) {
  for (const auto& g : graphemes(s)) {
    const UChar32 c = s.char32At(g.first);
    if (isLetter(c) || isNumber(c)) return g;
  }
  return std::nullopt;
}

std::string bareText(std::string_view text) {
  // Lowercasing can leave text unnormalised, so NFC runs both before and after it.
  icu::UnicodeString s = nfc(lower(nfc(fromUtf8(text))));
  // One fixed code point is replaced by another, so words differing only there compare equal.
  s.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x0451)),
                   icu::UnicodeString(static_cast<UChar32>(0x0435)));
  icu::UnicodeString kept;
  for (const auto& [start, end] : graphemes(s)) {
    const UChar32 c = s.char32At(start);
    // Keeps whole characters, marks included, whose first code point is a letter or number:
    // "Hello," becomes "hello".
    if (isLetter(c) || isNumber(c)) kept.append(s, start, end - start);
  }
  return toUtf8(nfc(kept));
}

}  // namespace

std::vector<Word> words(const DecodedPiece& piece, const Tokenizer& tokenizer) {
  std::vector<Word> out;
  // Tokens or positions beyond the shorter list are ignored.
  const std::size_t n = std::min(piece.tokens.size(), piece.positions.size());
  const auto& pieces = tokenizer.pieces();
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t id = piece.tokens[i];
    // An id outside the vocabulary is never looked up, so it joins the current word unless it is
    // the unknown id or the first token.
    const bool valid = id >= 0 && id < tokenizer.count();
    const bool starts = out.empty() || id == tokenizer.unkId() ||
                        (valid && pieces[static_cast<std::size_t>(id)].starts_with(tokenizer.spaceSymbol()));
    if (starts) {
      // A word takes its first token's position.
      out.push_back({{id}, piece.positions[i]});
    } else {
      out.back().tokens.push_back(id);
    }
  }
  return out;
}

std::string bare(const Word& word, const Tokenizer& tokenizer) {
  return bareText(tokenizer.decode(word.tokens));
}

std::string matchingFirstLetterCase(std::string_view text, std::string_view reference) {
  const icu::UnicodeString ref = fromUtf8(reference);
  const auto refChar = firstLetterOrNumber(ref);
  // Nothing to match when the reference has no letter or number, or starts with a number; the same
  // holds for `text` below.
  if (!refChar || isNumber(ref.char32At(refChar->first))) return std::string(text);
  const icu::UnicodeString s = fromUtf8(text);
  const auto at = firstLetterOrNumber(s);
  if (!at || isNumber(s.char32At(at->first))) return std::string(text);

  const icu::UnicodeString character(s, at->first, at->second - at->first);
  const bool wantUpper = isUppercase(icu::UnicodeString(ref, refChar->first, refChar->second - refChar->first));
  const icu::UnicodeString replaced = wantUpper ? upper(character) : lower(character);
  // The original bytes come back when the case already matches.
  if (replaced == character) return std::string(text);
  icu::UnicodeString out(s, 0, at->first);
  out.append(replaced);
  out.append(s, at->second, s.length() - at->second);
  return toUtf8(out);
}

Assembly assemble(std::span<const PieceJob> jobs, std::span<const DecodedPiece> pieces,
                  const Tokenizer& tokenizer) {
  const std::size_t count = std::min(jobs.size(), pieces.size());
  std::vector<std::vector<Word>> all(count);
  std::vector<std::vector<Word>> kept(count);
  for (std::size_t i = 0; i < count; ++i) {
    all[i] = words(pieces[i], tokenizer);
    for (const Word& w : all[i]) {
      // Each word is kept or dropped whole, by its first token's position.
      if (jobs[i].keep.contains(w.position)) kept[i].push_back(w);
    }
  }

  std::vector<std::optional<std::string>> references(count);
  for (std::size_t j = 1; j < count; ++j) {
    const std::int64_t boundary = jobs[j].keep.lowerBound;
    const auto& left = all[j - 1];
    const auto& right = all[j];
    // The left job's first word at or past the seam and, below, the right job's last word before
    // it: what each job heard on the far side.
    const auto beyond = std::find_if(left.begin(), left.end(), [&](const Word& w) { return w.position >= boundary; });
    const auto before = std::find_if(right.rbegin(), right.rend(), [&](const Word& w) { return w.position < boundary; });
    const Word* leftBeyond = beyond != left.end() ? &*beyond : nullptr;
    const Word* rightBefore = before != right.rend() ? &*before : nullptr;

    if (!kept[j - 1].empty() && !kept[j].empty()) {
      const std::string a = bare(kept[j - 1].back(), tokenizer);
      const std::string b = bare(kept[j].front(), tokenizer);
      const bool leftRepeats = leftBeyond && bare(*leftBeyond, tokenizer) == b;
      const bool rightRepeats = rightBefore && bare(*rightBefore, tokenizer) == a;
      // If the left job's kept words end with "the" and the right job's begin with it, the right
      // one is dropped, unless the left job also heard "the" just past the seam or the right job
      // just before it, in which case both stay.
      if (a == b && !leftRepeats && !rightRepeats) kept[j].erase(kept[j].begin());
    }
    // When the left job heard the right job's first word past the seam, the right text takes that
    // word's first-letter case.
    if (!kept[j].empty() && leftBeyond && bare(*leftBeyond, tokenizer) == bare(kept[j].front(), tokenizer)) {
      references[j] = tokenizer.decode(leftBeyond->tokens);
    }
  }

  Assembly out;
  out.tokenIds.resize(count);
  out.texts.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    for (const Word& w : kept[i]) out.tokenIds[i].insert(out.tokenIds[i].end(), w.tokens.begin(), w.tokens.end());
    out.texts[i] = tokenizer.decode(out.tokenIds[i]);
    if (references[i]) out.texts[i] = matchingFirstLetterCase(out.texts[i], *references[i]);
  }
  return out;
}

bool joinsAtSeams(std::span<const PieceJob> jobs, std::int64_t context) {
  // Context below 1, or every keep range open at both ends, means there are no seams to join.
  return context >= 1 && std::any_of(jobs.begin(), jobs.end(), [](const PieceJob& job) {
           return job.keep.lowerBound != SampleRange::kOpenLower || job.keep.upperBound != SampleRange::kOpenUpper;
         });
}

Assembly tokensAndTexts(std::span<const PieceJob> jobs, std::span<const DecodedPiece> pieces, std::int64_t context,
                        const Tokenizer& tokenizer) {
  if (joinsAtSeams(jobs, context)) return assemble(jobs, pieces, tokenizer);
  Assembly out;
  // Pass-through keeps every piece, whatever the number of jobs.
  for (const DecodedPiece& piece : pieces) {
    out.texts.push_back(tokenizer.decode(piece.tokens));
    out.tokenIds.push_back(piece.tokens);
  }
  return out;
}

}  // namespace quorvel::JoinAssembler
