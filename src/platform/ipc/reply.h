#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/ipc/codable.h"
#include "platform/ipc/value.h"

namespace quorvel::ipc {

namespace internal {
void logReplyReused();
template <typename T>
inline constexpr bool isOptional = false;
template <typename T>
inline constexpr bool isOptional<std::optional<T>> = true;
}  // namespace internal

// The answer of one call: move-only and used once. The first call delivers; a later call (or a
// call on a moved-from reply) is logged and ignored. May be called on any thread. Every argument
// is an optional (none travels as null).
template <typename... Ts>
class Reply {
  static_assert((internal::isOptional<Ts> && ...), "reply arguments are optionals");

 public:
  using Function = std::function<void(Ts...)>;

  explicit Reply(Function function) : function_(std::move(function)) {}
  Reply(Reply&& other) noexcept : function_(std::exchange(other.function_, nullptr)) {}
  Reply& operator=(Reply&& other) noexcept {
    function_ = std::exchange(other.function_, nullptr);
    return *this;
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  void operator()(Ts... args) {
    if (!function_) {
      internal::logReplyReused();
      return;
    }
    auto function = std::exchange(function_, nullptr);
    function(std::move(args)...);
  }

 private:
  Function function_;
};

// The untyped sending end of one reply, made by the connection for a call that expects one.
// Move-only; `send` counts once. One that is destroyed unsent answers with nulls, so the caller's
// reply is not left pending for the life of the connection.
class ReplySender {
 public:
  using Send = std::function<void(std::vector<Value>)>;

  ReplySender(Send send, std::size_t arity) : send_(std::move(send)), arity_(arity) {}
  ReplySender(ReplySender&& other) noexcept
      : send_(std::exchange(other.send_, nullptr)), arity_(other.arity_) {}
  ReplySender& operator=(ReplySender&&) = delete;
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender();

  // Thread-safe with respect to the connection.
  void send(std::vector<Value> arguments);

 private:
  Send send_;
  std::size_t arity_;
};

// A typed Reply that encodes its arguments and hands them to `sender`.
template <typename... Ts>
Reply<Ts...> makeReply(ReplySender sender) {
  auto shared = std::make_shared<ReplySender>(std::move(sender));
  return Reply<Ts...>([shared](Ts... args) {
    std::vector<Value> values;
    values.reserve(sizeof...(Ts));
    (values.push_back(encodeOptional(args)), ...);
    shared->send(std::move(values));
  });
}

// What the connection hands a caller's reply: returns false when `arguments` do not fit the
// reply's types (the call then fails as an invalid reply).
using ReplyHandler = std::function<bool(std::vector<Value>& arguments)>;

// A ReplyHandler that decodes the arguments and calls `reply` with them.
template <typename... Ts>
ReplyHandler makeReplyHandler(Reply<Ts...> reply) {
  auto shared = std::make_shared<Reply<Ts...>>(std::move(reply));
  return [shared](std::vector<Value>& arguments) -> bool {
    if (arguments.size() != sizeof...(Ts)) return false;
    std::size_t i = 0;
    bool valid = true;
    auto decodeNext = [&]<typename T>(std::optional<T>*) {
      auto decoded = Codable<T>::decode(arguments[i++]);
      valid = valid && decoded.valid;
      return std::move(decoded.value);
    };
    // Braced initialisation keeps the decoding order left to right.
    std::tuple<Ts...> values{decodeNext(static_cast<Ts*>(nullptr))...};
    if (!valid) return false;
    std::apply(*shared, std::move(values));
    return true;
  };
}

}  // namespace quorvel::ipc
