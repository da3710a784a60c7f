#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/engine_result.h"

namespace quorvel {

// The vocabulary ("vocab.json"): the text piece of every token id.
class Tokenizer {
 public:
  Tokenizer(std::vector<std::string> pieces, std::int64_t unkId, std::string unkSurface, std::string spaceSymbol);

  // Every failure is invalidModelFile naming the file.
  static EngineResult<Tokenizer> load(const std::string& path);

  const std::vector<std::string>& pieces() const { return pieces_; }
  std::int64_t unkId() const { return unkId_; }
  const std::string& unkSurface() const { return unkSurface_; }
  const std::string& spaceSymbol() const { return spaceSymbol_; }
  std::int64_t count() const { return static_cast<std::int64_t>(pieces_.size()); }

  // The text of `ids`: ids outside the vocabulary (the blank among them) are skipped, the
  // unknown id gives `unkSurface`, a space symbol that would begin the text is dropped and every
  // other one becomes " ".
  std::string decode(std::span<const std::int64_t> ids) const;

 private:
  std::vector<std::string> pieces_;
  std::int64_t unkId_;
  std::string unkSurface_;
  std::string spaceSymbol_;
};

}  // namespace quorvel
