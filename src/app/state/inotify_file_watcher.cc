/*
 * Implements FileWatcher over FileEventWatch. Each successful open yields an InotifyWatch that
 * owns the watch, the handler and a read notifier on the watch's descriptor. A failed open yields
 * null.
 */
#include "app/state/inotify_file_watcher.h"

#include <QSocketNotifier>

namespace quorvel {
namespace {

class InotifyWatch final : public FileWatcher::Watch {
 public:
  InotifyWatch(FileEventWatch watch, FileWatcher::Handler handler)
      : watch_(std::move(watch)),
        handler_(std::move(handler)),
        notifier_(watch_.descriptor(), QSocketNotifier::Read) {
    // The notifier dies with this object, so the handler never outlives it.
    QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] {
      // Taking the events drains them. A wake-up with nothing pending never reaches the handler.
      const FileEvents events = watch_.takeEvents();
      if (events.any()) handler_(events);
    });
  }

 private:
  // Declared before notifier_ because the initializer list reads watch_.descriptor(), so watch_
  // must already be built.
  FileEventWatch watch_;
  FileWatcher::Handler handler_;
  QSocketNotifier notifier_;
};

std::unique_ptr<FileWatcher::Watch> started(Result<FileEventWatch> opened, FileWatcher::Handler handler) {
  if (!opened.isOk()) return nullptr;
  return std::make_unique<InotifyWatch>(std::move(opened).value(), std::move(handler));
}

}  // namespace

std::unique_ptr<FileWatcher::Watch> InotifyFileWatcher::watch(const std::filesystem::path& path, Handler handler) {
  return started(FileEventWatch::open(path), std::move(handler));
}

std::unique_ptr<FileWatcher::Watch> InotifyFileWatcher::watchOpenFile(int descriptor, Handler handler) {
  return started(FileEventWatch::open(descriptor), std::move(handler));
}

}  // namespace quorvel
