/*
 * Turns errno values into a Status. statusCodeForErrno groups each errno by how a caller should
 * react, and posixError prefixes the caller's text to that errno's description, picking the code
 * through the same mapping.
 */
#include "platform/base/posix_error.h"

#include <errno.h>
#include <string.h>

#include <string>

namespace quorvel {

StatusCode statusCodeForErrno(int err) {
  switch (err) {
    case 0: return StatusCode::internal;  // a failure without an errno is still a failure
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ESRCH: return StatusCode::notFound;
    case EACCES:
    case EPERM:
    case EROFS: return StatusCode::permissionDenied;
    case EEXIST:
    case ENOTEMPTY:
    case EADDRINUSE: return StatusCode::alreadyExists;
    case ENOSPC:
    case EDQUOT:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case EFBIG: return StatusCode::resourceExhausted;
    // Interrupted, busy, refused and dropped connections are transient, so a retry may succeed.
    case EAGAIN:
    case EINTR:
    case EBUSY:
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN: return StatusCode::unavailable;
    case EISDIR: return StatusCode::failedPrecondition;
    case ETIMEDOUT: return StatusCode::deadlineExceeded;
    case ECANCELED: return StatusCode::cancelled;
    case EINVAL:
    case ENAMETOOLONG:
    case ELOOP:
    case EBADF:
    case ESPIPE: return StatusCode::invalidArgument;
    case ENOSYS:
    case EOPNOTSUPP: return StatusCode::unimplemented;
    case EIO: return StatusCode::dataLoss;
    // Any errno not listed here counts as internal.
    default: return StatusCode::internal;
  }
}

Status posixError(std::string_view what, int err) {
  std::string message(what);
  message += ": ";
  // strerrordesc_np is thread-safe and ignores the locale, unlike strerror.
  if (const char* text = strerrordesc_np(err)) {
    message += text;
  } else {
    message += "error " + std::to_string(err);
  }
  return Status(statusCodeForErrno(err), std::move(message));
}

}  // namespace quorvel
