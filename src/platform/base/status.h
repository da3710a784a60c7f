#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace quorvel {

// Standard codes, each with its retry meaning.
enum class StatusCode {
  ok,
  cancelled,           // the caller gave up; do not retry on its behalf
  invalidArgument,     // the input is wrong; retrying the same input fails again
  notFound,
  alreadyExists,
  permissionDenied,    // the peer or caller is not allowed; never retried
  failedPrecondition,  // the state must be fixed before a retry can succeed
  outOfRange,
  resourceExhausted,
  deadlineExceeded,
  unavailable,         // transient: retry the call (a dropped socket, a busy peer)
  dataLoss,            // corrupt or truncated data
  internal,
  unimplemented,
};

std::string_view statusCodeName(StatusCode code);

// An error value with a readable message. Deliberately has no operator bool.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}

  static Status ok() { return {}; }

  bool isOk() const { return code_ == StatusCode::ok; }
  StatusCode code() const { return code_; }
  const std::string& message() const { return message_; }
  // "<code name>: <message>", for logs and test failure output.
  std::string toString() const;

  friend bool operator==(const Status&, const Status&) = default;

 private:
  StatusCode code_ = StatusCode::ok;
  std::string message_;
};

}  // namespace quorvel
