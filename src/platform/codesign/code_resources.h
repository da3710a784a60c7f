#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace quorvel::codesign {

// The signed manifest of a bundle, Contents/_CodeSignature/CodeResources.json. Paths are
// relative to the bundle folder ("Contents/MacOS/quorvel"); digests are lowercase SHA-256 hex.
struct CodeResources {
  std::string identifier;
  // Path of the main executable; always one of `files`.
  std::string mainExecutable;
  // Every regular file of the bundle outside _CodeSignature and outside nested bundles.
  std::map<std::string, std::string> files;
  // Nested bundle folder -> digest of its own CodeResources.json.
  std::map<std::string, std::string> nested;

  // Strict: every key is required, paths must be plain relative paths and digests 64 lowercase
  // hex digits. dataLoss with the reason otherwise.
  static Result<CodeResources> parse(std::string_view json);
  // The bytes that get signed; the same manifest always gives the same bytes. invalidArgument
  // when a text is not valid UTF-8.
  Result<std::string> serialize() const;

  friend bool operator==(const CodeResources&, const CodeResources&) = default;
};

}  // namespace quorvel::codesign
