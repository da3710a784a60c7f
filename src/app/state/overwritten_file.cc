/*
 * Watches a replaced file that is still open. Each event restarts the keepSeconds expiry. A close
 * settles at once, while a write schedules settling after settleSeconds. Settling rereads the file
 * and reports it only when its contents differ or the read fails. stop drops the watch, both
 * timers and the descriptor.
 */
#include "app/state/overwritten_file.h"

#include <utility>

#include "platform/files/regular_file.h"

namespace quorvel {

OverwrittenFile::OverwrittenFile(UniqueFd file, std::string bytes, std::filesystem::path path, double settleSeconds,
                                 std::size_t maxBytes, FileWatcher& watcher, Scheduler& scheduler, Edited edited)
    : file_(std::move(file)),
      bytes_(std::move(bytes)),
      path_(std::move(path)),
      settleSeconds_(settleSeconds),
      maxBytes_(maxBytes),
      scheduler_(scheduler),
      edited_(std::move(edited)) {
  // The watch and the timers die with the object, so `this` is never used after it.
  watch_ = watcher.watchOpenFile(file_.get(), [this](const FileEvents& events) { fileChanged(events); });
  // Without a watch, the object stops at once: watching() reads false and no expiry timer is
  // started.
  if (!watch_) {
    stop();
    return;
  }
  expiry_ = scheduler_.after(keepSeconds, [this] { stop(); });
}

void OverwrittenFile::fileChanged(const FileEvents& events) {
  expiry_ = scheduler_.after(keepSeconds, [this] { stop(); });
  if (events.closed) {
    settled();
  } else {
    settle_ = scheduler_.after(settleSeconds_, [this] { settled(); });
  }
}

void OverwrittenFile::settled() {
  settle_.cancel();
  auto now = readRegularFile(file_, path_, maxBytes_);
  // An unchanged read reports nothing. A failed read is always reported and leaves bytes_ as it
  // was, so a later good read is compared with the last good contents.
  if (now.isOk() && now.value() == bytes_) return;
  if (now.isOk()) bytes_ = now.value();
  edited_(std::move(now));
}

void OverwrittenFile::stop() {
  watch_.reset();
  settle_.cancel();
  expiry_.cancel();
  file_.reset();
}

}  // namespace quorvel
