#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quorvel::test {

// Writes `text` to `path`, making its parent folders first.
inline void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.good()) throw std::runtime_error("could not write the test file " + path.string());
}

}  // namespace quorvel::test
