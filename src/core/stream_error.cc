/*
 * Builds each error kind through a named factory that fills only the fields that kind uses, and
 * turns it into the reported text.
 */
#include "core/stream_error.h"

#include <fmt/format.h>

namespace quorvel {

StreamError StreamError::gap(std::int64_t expected, std::int64_t got) {
  return {Kind::gap, expected, got, {}};
}

StreamError StreamError::lengthMismatch(std::int64_t expected, std::int64_t got) {
  return {Kind::lengthMismatch, expected, got, {}};
}

// Counts stay zero, so two failures compare equal exactly when their messages match.
StreamError StreamError::failed(std::string message) { return {Kind::failed, 0, 0, std::move(message)}; }

StreamError StreamError::cancelled() { return {Kind::cancelled, 0, 0, {}}; }

StreamError StreamError::tooLong(std::int64_t limitSeconds) { return {Kind::tooLong, limitSeconds, 0, {}}; }

std::string StreamError::description() const {
  switch (kind_) {
    case Kind::gap: return fmt::format("stream gap: expected offset {}, got {}", expected_, got_);
    // Prints the received length first, then the sender's total.
    case Kind::lengthMismatch: return fmt::format("stream length {} != {}", got_, expected_);
    case Kind::failed: return "stream failed: " + message_;
    case Kind::cancelled: return "stream cancelled";
    case Kind::tooLong: return fmt::format("stream too long: more than {} s of audio", expected_);
  }
  // Reached only for a value outside the enumerators.
  return {};
}

}  // namespace quorvel
