/*
 * Holds either a value or an EngineError in a variant, with the value at index 0 and the error at
 * 1. Implicit constructors from both let a function return either one directly. Each accessor
 * asserts the matching state. The void form holds only an optional error, empty on success. The
 * macros turn any result into an optional error through internal::engineErrorOf and return early
 * with it; ASSIGN_OR_RETURN moves the value into `lhs`.
 */
#pragma once

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

#include "core/engine_error.h"

namespace quorvel {

// A value or the EngineError that explains why there is none. No operator bool: callers ask
// isOk(). EngineResult<void> carries only the error.
template <typename T>
class [[nodiscard]] EngineResult {
 public:
  EngineResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  EngineResult(EngineError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool isOk() const { return state_.index() == 0; }
  const EngineError& error() const { assert(!isOk()); return std::get<1>(state_); }

  T& value() & { assert(isOk()); return std::get<0>(state_); }
  const T& value() const& { assert(isOk()); return std::get<0>(state_); }
  // The rvalue form moves the value out of the variant; ASSIGN_OR_RETURN calls it on its
  // temporary.
  T&& value() && { assert(isOk()); return std::get<0>(std::move(state_)); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, EngineError> state_;
};

template <>
class [[nodiscard]] EngineResult<void> {
 public:
  EngineResult() = default;  // success
  EngineResult(EngineError error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool isOk() const { return !error_.has_value(); }
  const EngineError& error() const { assert(!isOk()); return *error_; }

 private:
  std::optional<EngineError> error_;
};

namespace internal {
template <typename T>
std::optional<EngineError> engineErrorOf(const EngineResult<T>& result) {
  // Copies the error, so the result itself is left as it was.
  if (result.isOk()) return std::nullopt;
  return result.error();
}
}  // namespace internal

}  // namespace quorvel

// Returns the error of an EngineResult-valued expression from the enclosing function.
#define QUORVEL_ENGINE_RETURN_IF_ERROR(expr)                                              \
  do {                                                                                    \
    if (auto quorvel_engine_error_ = ::quorvel::internal::engineErrorOf(expr);           \
        quorvel_engine_error_.has_value())                                                \
      return std::move(*quorvel_engine_error_);                                           \
  } while (false)

// Declares `lhs` from an EngineResult-valued expression, or returns its error.
#define QUORVEL_ENGINE_ASSIGN_OR_RETURN(lhs, expr) \
  QUORVEL_ENGINE_ASSIGN_OR_RETURN_IMPL_(QUORVEL_ENGINE_CONCAT_(quorvel_engine_result_, __LINE__), lhs, expr)
// Expands to several statements, so it must stand where a statement may, not as the unbraced body
// of an if; `lhs` may be a declaration.
#define QUORVEL_ENGINE_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                                          \
  if (!tmp.isOk()) return tmp.error();                        \
  lhs = std::move(tmp).value()
// Two levels let __LINE__ expand before pasting, so uses on different lines get different names.
#define QUORVEL_ENGINE_CONCAT_(a, b) QUORVEL_ENGINE_CONCAT_IMPL_(a, b)
#define QUORVEL_ENGINE_CONCAT_IMPL_(a, b) a##b
