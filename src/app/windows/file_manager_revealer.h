#pragma once

#include "app/windows/file_revealer.h"
#include "platform/log/logger.h"

namespace quorvel {

// Asks the session's file manager (org.freedesktop.FileManager1) to show the file; opens its
// folder with the default handler when no file manager answers.
class FileManagerRevealer final : public FileRevealer {
 public:
  FileManagerRevealer();
  void reveal(const std::filesystem::path& file) override;

 private:
  Logger log_;
};

}  // namespace quorvel
