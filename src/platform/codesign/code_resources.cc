/*
 * Converts the signed manifest between JSON text and CodeResources. parse requires a non-empty
 * identifier and a string mainExecutable that appears among the files. The files and nested tables
 * must have plain relative paths as keys and 64 lowercase hex digits as values. serialize writes
 * the four fields as one JSON object with two-space indentation and a final newline.
 */
#include "platform/codesign/code_resources.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quorvel::codesign {
namespace {

using nlohmann::json;

Status malformed(std::string_view why) {
  return {StatusCode::dataLoss, "malformed CodeResources.json: " + std::string(why)};
}

bool isDigest(const std::string& text) {
  // Uppercase hex is refused, so each digest has exactly one accepted spelling.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A relative path without empty, "." or ".." components, so it never leaves the bundle.
bool isPlainRelativePath(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  // The <= test also visits the part after the last slash: "a//b" yields "a", "" and "b" and fails
  // on the empty part. "a/" fails on its empty trailing part, and "/a" fails on its empty leading
  // one.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

Result<std::map<std::string, std::string>> digestTable(const json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return malformed(std::string(key) + " must be an object");
  std::map<std::string, std::string> table;
  for (const auto& [path, digest] : it->items()) {
    if (!isPlainRelativePath(path)) return malformed("bad path \"" + path + "\"");
    // get<std::string> runs only after is_string has passed, so it cannot throw here.
    if (!digest.is_string() || !isDigest(digest.get<std::string>())) {
      return malformed("bad digest for \"" + path + "\"");
    }
    table.emplace(path, digest.get<std::string>());
  }
  return table;
}

}  // namespace

Result<CodeResources> CodeResources::parse(std::string_view text) {
  // With exceptions off, bad JSON gives a discarded value, which is not an object and is reported
  // as such.
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return malformed("not a JSON object");
  const auto identifier = document.find("identifier");
  const auto mainExecutable = document.find("mainExecutable");
  if (identifier == document.end() || !identifier->is_string() || identifier->get<std::string>().empty()) {
    return malformed("identifier must be a non-empty string");
  }
  if (mainExecutable == document.end() || !mainExecutable->is_string()) {
    return malformed("mainExecutable must be a string");
  }
  CodeResources manifest;
  manifest.identifier = identifier->get<std::string>();
  manifest.mainExecutable = mainExecutable->get<std::string>();
  QUORVEL_ASSIGN_OR_RETURN(manifest.files, digestTable(document, "files"));
  QUORVEL_ASSIGN_OR_RETURN(manifest.nested, digestTable(document, "nested"));
  // Keeps the rule that mainExecutable is one of the files, which signOne also checks before
  // writing.
  if (!manifest.files.contains(manifest.mainExecutable)) {
    return malformed("mainExecutable is not among the files");
  }
  return manifest;
}

Result<std::string> CodeResources::serialize() const {
  const json document = {
      {"identifier", identifier},
      {"mainExecutable", mainExecutable},
      {"files", files},
      {"nested", nested},
  };
  try {
    // Object keys come out sorted, so the bytes depend on the content only.
    return document.dump(2) + "\n";
  } catch (const json::type_error&) {
    // dump throws type_error when a string is not valid UTF-8, such as a file name taken from the
    // bundle.
    return Status(StatusCode::invalidArgument, "a name in the bundle is not valid UTF-8");
  }
}

}  // namespace quorvel::codesign
