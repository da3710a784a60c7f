/*
 * Gives each StatusCode a readable name, and formats a Status as that name followed by its
 * message.
 */
#include "platform/base/status.h"

namespace quorvel {

std::string_view statusCodeName(StatusCode code) {
  // With no default case, the compiler can warn when a code is added without a name.
  switch (code) {
    case StatusCode::ok: return "ok";
    case StatusCode::cancelled: return "cancelled";
    case StatusCode::invalidArgument: return "invalid argument";
    case StatusCode::notFound: return "not found";
    case StatusCode::alreadyExists: return "already exists";
    case StatusCode::permissionDenied: return "permission denied";
    case StatusCode::failedPrecondition: return "failed precondition";
    case StatusCode::outOfRange: return "out of range";
    case StatusCode::resourceExhausted: return "resource exhausted";
    case StatusCode::deadlineExceeded: return "deadline exceeded";
    case StatusCode::unavailable: return "unavailable";
    case StatusCode::dataLoss: return "data loss";
    case StatusCode::internal: return "internal";
    case StatusCode::unimplemented: return "unimplemented";
  }
  // Reached only for a value cast into the enum that names no member.
  return "unknown";
}

std::string Status::toString() const {
  // A success ignores its message, so Status(ok, "x") gives "ok".
  if (isOk()) return "ok";
  // A notFound status with the message "open: No such file" gives "not found: open: No such file".
  std::string s(statusCodeName(code_));
  s += ": ";
  s += message_;
  return s;
}

}  // namespace quorvel
