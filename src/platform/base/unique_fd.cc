#include "platform/base/unique_fd.h"

#include <unistd.h>

namespace quorvel {

void UniqueFd::reset(int fd) {
  // Linux releases the descriptor even when close() reports EINTR, so it is never retried.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

}  // namespace quorvel
