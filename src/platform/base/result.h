#pragma once

#include <cassert>
#include <optional>
#include <utility>

#include "platform/base/status.h"

namespace quorvel {

// A value or the Status that explains why there is none. No operator bool: callers ask isOk().
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Status status) : status_(std::move(status)) {  // NOLINT(google-explicit-constructor)
    assert(!status_.isOk() && "a Result without a value needs an error status");
  }

  bool isOk() const { return value_.has_value(); }
  const Status& status() const { return status_; }

  T& value() & { assert(isOk()); return *value_; }
  const T& value() const& { assert(isOk()); return *value_; }
  T&& value() && { assert(isOk()); return std::move(*value_); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace quorvel

// Returns the error of a Status- or Result-valued expression from the enclosing function.
#define QUORVEL_RETURN_IF_ERROR(expr)                                    \
  do {                                                                   \
    if (auto quorvel_status_ = ::quorvel::internal::statusOf(expr);      \
        !quorvel_status_.isOk())                                         \
      return quorvel_status_;                                            \
  } while (false)

// Declares `lhs` from a Result-valued expression, or returns its error.
#define QUORVEL_ASSIGN_OR_RETURN(lhs, expr) \
  QUORVEL_ASSIGN_OR_RETURN_IMPL_(QUORVEL_CONCAT_(quorvel_result_, __LINE__), lhs, expr)
#define QUORVEL_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                                   \
  if (!tmp.isOk()) return tmp.status();                \
  lhs = std::move(tmp).value()
#define QUORVEL_CONCAT_(a, b) QUORVEL_CONCAT_IMPL_(a, b)
#define QUORVEL_CONCAT_IMPL_(a, b) a##b

namespace quorvel::internal {
inline Status statusOf(Status s) { return s; }
template <typename T>
Status statusOf(const Result<T>& r) { return r.isOk() ? Status::ok() : r.status(); }
}  // namespace quorvel::internal
