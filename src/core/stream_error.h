#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace quorvel {

// Why a streamed dictation cannot go on or end; `description()` is the text the engine reports.
class StreamError {
 public:
  enum class Kind { gap, lengthMismatch, failed, cancelled, tooLong };

  // The block's offset is not the number of samples received so far.
  static StreamError gap(std::int64_t expected, std::int64_t got);
  // The sender's total is not the number of samples received.
  static StreamError lengthMismatch(std::int64_t expected, std::int64_t got);
  // An append could not be processed; `message` is the underlying error's text.
  static StreamError failed(std::string message);
  static StreamError cancelled();
  // The stream passed its audio cap of `limitSeconds` whole seconds.
  static StreamError tooLong(std::int64_t limitSeconds);

  Kind kind() const { return kind_; }
  std::int64_t expected() const { return expected_; }  // gap, lengthMismatch; tooLong: the limit
  std::int64_t got() const { return got_; }            // gap, lengthMismatch
  const std::string& message() const { return message_; }  // failed
  std::string description() const;

  friend bool operator==(const StreamError&, const StreamError&) = default;

 private:
  StreamError(Kind kind, std::int64_t expected, std::int64_t got, std::string message)
      : kind_(kind), expected_(expected), got_(got), message_(std::move(message)) {}

  Kind kind_;
  std::int64_t expected_ = 0;
  std::int64_t got_ = 0;
  std::string message_;
};

}  // namespace quorvel
