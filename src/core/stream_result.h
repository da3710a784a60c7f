#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

#include "core/engine_error.h"
#include "core/stream_error.h"

namespace quorvel {

// A value, or why a stream could not give it: a StreamError, or the EngineError of a model run
// passed through unchanged. No operator bool: callers ask isOk().
template <typename T>
class [[nodiscard]] StreamResult {
 public:
  StreamResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  StreamResult(StreamError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)
  StreamResult(EngineError error) : state_(std::in_place_index<2>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool isOk() const { return state_.index() == 0; }
  // Null unless the failure is of that type.
  const StreamError* streamError() const { return std::get_if<1>(&state_); }
  const EngineError* engineError() const { return std::get_if<2>(&state_); }
  // The failure's text; empty on success.
  std::string description() const {
    if (const StreamError* e = streamError()) return e->description();
    if (const EngineError* e = engineError()) return e->description();
    return {};
  }

  T& value() & { assert(isOk()); return std::get<0>(state_); }
  const T& value() const& { assert(isOk()); return std::get<0>(state_); }
  T&& value() && { assert(isOk()); return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, StreamError, EngineError> state_;
};

}  // namespace quorvel
