/*
 * Provides file helpers that tests use to copy a generated model set into a writable directory and
 * to read and rewrite its JSON files. readJson and writeJson keep the key order, so a file the
 * tests rewrite differs only in the values they change.
 */
#include "core/support/model_sets.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quorvel::test {

void copyModelSet(const std::string& name, const std::filesystem::path& destination) {
  std::filesystem::create_directories(destination);
  // Only the set's top-level entries are copied, and existing files at the destination are
  // overwritten.
  for (const auto& entry : std::filesystem::directory_iterator(modelSet(name))) {
    std::filesystem::copy_file(entry.path(), destination / entry.path().filename(),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

nlohmann::ordered_json readJson(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // ordered_json keeps the file's key order when it is written back.
  return nlohmann::ordered_json::parse(in);
}

void writeJson(const std::filesystem::path& path, const nlohmann::ordered_json& json) {
  // Indented by two spaces.
  writeText(path, json.dump(2));
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  // Truncates any old content. The stream state is checked after writing, so a failed open or a
  // failed write both throw.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace quorvel::test
