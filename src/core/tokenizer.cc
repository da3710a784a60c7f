/*
 * Loads the vocabulary from its JSON file and turns token id sequences back into text. `load`
 * reads the file into a plain record and hands its fields to the constructor. `decode` walks the
 * ids once, replacing space symbols with spaces and tracking whether any text has been written
 * yet, so that only a symbol at the very start is dropped.
 */
#include "core/tokenizer.h"

#include <string_view>
#include <utility>

#include "core/json_record_reader.h"

namespace quorvel {

namespace {

// The decoded form of "vocab.json", from which the tokenizer is built field by field.
struct TokenizerFile {
  std::vector<std::string> pieces;
  std::int64_t unkId = 0;
  std::string unkSurface;
  std::string spaceSymbol;
};

TokenizerFile decodeTokenizerFile(JsonRecordReader& r) {
  TokenizerFile f;
  f.pieces = r.texts("pieces");
  f.unkId = r.integer("unkId");
  f.unkSurface = r.text("unkSurface");
  f.spaceSymbol = r.text("spaceSymbol");
  return f;
}

}  // namespace

Tokenizer::Tokenizer(std::vector<std::string> pieces, std::int64_t unkId, std::string unkSurface,
                     std::string spaceSymbol)
    : pieces_(std::move(pieces)), unkId_(unkId), unkSurface_(std::move(unkSurface)),
      spaceSymbol_(std::move(spaceSymbol)) {}

EngineResult<Tokenizer> Tokenizer::load(const std::string& path) {
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TokenizerFile file, loadJsonRecord<TokenizerFile>(path, decodeTokenizerFile));
  return Tokenizer(std::move(file.pieces), file.unkId, std::move(file.unkSurface), std::move(file.spaceSymbol));
}

std::string Tokenizer::decode(std::span<const std::int64_t> ids) const {
  std::string text;
  // Stays true until some id adds text, so the space symbol is stripped from every piece up to and
  // including the first one that writes anything.
  bool leading = true;
  const std::string_view space = spaceSymbol_;
  for (const std::int64_t id : ids) {
    // Transcriber::load requires the blank id to equal count(), so the blank is skipped here along
    // with every other out-of-range id.
    if (id < 0 || id >= count()) continue;
    if (id == unkId_) {
      text += unkSurface_;
      leading = leading && unkSurface_.empty();
      continue;
    }
    std::string_view piece = pieces_[static_cast<std::size_t>(id)];
    // An empty space symbol marks nothing: there is nothing to drop or replace.
    if (!space.empty() && leading && piece.starts_with(space)) piece.remove_prefix(space.size());
    const std::size_t before = text.size();
    if (space.empty()) {
      text += piece;
    } else {
      for (std::size_t pos = 0; pos < piece.size();) {
        const std::size_t hit = piece.find(space, pos);
        if (hit == std::string_view::npos) {
          text += piece.substr(pos);
          break;
        }
        text += piece.substr(pos, hit - pos);
        text += ' ';
        pos = hit + space.size();
      }
    }
    // With space symbol "_", ids of "_", "_he", "llo", "_you" give "hello you": the lone "_"
    // writes nothing, so "_he" still loses its symbol.
    leading = leading && text.size() == before;
  }
  return text;
}

}  // namespace quorvel
