/*
 * Makes the process non-dumpable through prctl unless the environment variable is exactly "1".
 */
#include "platform/base/private_process.h"

#include <sys/prctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/posix_error.h"

namespace quorvel {

Status makeProcessPrivate() {
  // Any other value, "0" or "true" included, leaves the process private.
  if (const char* allow = std::getenv("QUORVEL_ALLOW_CORE_DUMPS"); allow != nullptr && std::strcmp(allow, "1") == 0) {
    return Status::ok();
  }
  if (prctl(PR_SET_DUMPABLE, 0) != 0) return posixError("could not make the process non-dumpable", errno);
  return Status::ok();
}

}  // namespace quorvel
