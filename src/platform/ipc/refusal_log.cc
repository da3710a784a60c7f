/*
 * Counts every refusal and logs at most one line per interval, carrying the number suppressed
 * since the previous line.
 */
#include "platform/ipc/refusal_log.h"

#include <utility>

#include "platform/ipc/ipc_log.h"

namespace quorvel::ipc {

void RefusalLog::refused(const Status& why) {
  std::uint64_t before = 0;
  {
    const std::lock_guard lock(mutex_);
    ++count_;
    const auto now = clock_();
    // The first refusal always logs, since lastLine_ is still empty. Another within ten seconds of
    // it is only counted.
    if (lastLine_ && now - *lastLine_ < kInterval) {
      ++unlogged_;
      return;
    }
    lastLine_ = now;
    // The suppressed count is taken and reset under the lock; the logging is done outside it.
    before = std::exchange(unlogged_, 0);
  }
  if (before == 0) {
    ipcLogger().error("peer of %{public}s refused: %{public}s", serviceName_, why.message());
  } else {
    ipcLogger().error("peer of %{public}s refused: %{public}s (%{public}lld more refused since the last such line)",
                      serviceName_, why.message(), before);
  }
}

std::uint64_t RefusalLog::count() const {
  const std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace quorvel::ipc
