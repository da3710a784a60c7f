#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace quorvel {

// The engine client's one error type: a transport failure (`connection`) or an error the engine
// replied with (`engine`, also the client's own "empty reply" and "not connected").
class EngineClientError {
 public:
  static EngineClientError connection(std::string message) {
    return EngineClientError(true, 0, std::move(message));
  }
  static EngineClientError engine(std::int64_t code, std::string message) {
    return EngineClientError(false, code, std::move(message));
  }

  bool isConnectionFailure() const { return connection_; }
  // The engine's error code; 0 for connection failures.
  std::int64_t code() const { return code_; }
  const std::string& message() const { return message_; }
  // The readable text callers show or store.
  std::string description() const;

  friend bool operator==(const EngineClientError&, const EngineClientError&) = default;

 private:
  EngineClientError(bool connection, std::int64_t code, std::string message)
      : connection_(connection), code_(code), message_(std::move(message)) {}

  bool connection_;
  std::int64_t code_;
  std::string message_;
};

// Stands for the success of a request whose reply carries only an error.
struct Ack {
  friend bool operator==(Ack, Ack) = default;
};

// A value or the EngineClientError that explains why there is none.
template <typename T>
class [[nodiscard]] EngineClientResult {
 public:
  EngineClientResult(T value) : outcome_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  EngineClientResult(EngineClientError error)  // NOLINT(google-explicit-constructor)
      : outcome_(std::move(error)) {}

  bool isOk() const { return outcome_.index() == 0; }

  const T& value() const& { assert(isOk()); return std::get<0>(outcome_); }
  T&& value() && { assert(isOk()); return std::get<0>(std::move(outcome_)); }
  const EngineClientError& error() const { assert(!isOk()); return std::get<1>(outcome_); }

 private:
  std::variant<T, EngineClientError> outcome_;
};

}  // namespace quorvel
