#pragma once

#include <filesystem>

namespace quorvel {

// Shows a file, selected, in the desktop's file manager.
class FileRevealer {
 public:
  virtual ~FileRevealer() = default;
  virtual void reveal(const std::filesystem::path& file) = 0;
};

}  // namespace quorvel
