#pragma once

#include <QDBusConnection>
#include <QUrl>

#include <functional>

#include "app/windows/file_revealer.h"
#include "platform/log/logger.h"

namespace quorvel {

// Asks the session's file manager (org.freedesktop.FileManager1) to show the file; opens its
// folder with the default handler when no file manager answers. Returns at once: the answer is
// awaited on the event loop, never on the caller's turn.
class FileManagerRevealer final : public FileRevealer {
 public:
  using OpenFolder = std::function<bool(const QUrl&)>;
  FileManagerRevealer();
  FileManagerRevealer(QDBusConnection bus, OpenFolder openFolder);
  void reveal(const std::filesystem::path& file) override;

 private:
  QDBusConnection bus_;
  OpenFolder openFolder_;
  Logger log_;
};

}  // namespace quorvel
