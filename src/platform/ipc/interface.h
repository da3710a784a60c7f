#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::ipc {

// What one call argument must be; anything else closes the connection.
enum class ArgumentKind : std::uint8_t {
  identifier,  // a text of at most kMaxNameBytes bytes
  int64,
  data,
};

// One argument of a reply: null, or a value whose class is `declaredClass`, with every object
// nested in it of a class in `allowedClasses` (the declared class is always allowed).
struct ReplyArgument {
  std::string declaredClass;
  std::vector<std::string> allowedClasses;

  bool allows(std::string_view className) const;
};

// One operation of a protocol. A selector without a reply is a one-way message.
struct Selector {
  std::string name;
  std::vector<ArgumentKind> arguments;
  std::optional<std::vector<ReplyArgument>> reply;

  bool expectsReply() const { return reply.has_value(); }
};

// The description of a protocol that both ends of a connection use: its operations, in a fixed
// order that gives each its index on the wire, with the argument kinds, the reply signature and
// the classes each reply argument may carry. A plain value; build it once per connection.
class Interface {
 public:
  explicit Interface(std::string protocolName) : protocolName_(std::move(protocolName)) {}

  const std::string& protocolName() const { return protocolName_; }
  const std::vector<Selector>& selectors() const { return selectors_; }
  // nullptr for an index past the end.
  const Selector* selector(std::size_t index) const;
  std::optional<std::size_t> indexOf(std::string_view selectorName) const;

  // A one-way operation.
  Interface& addOneWay(std::string name, std::vector<ArgumentKind> arguments);
  // An operation whose reply has arguments of `replyClasses`, each allowed only its own class
  // (for kErrorClass also the dictionary, texts and numbers of its user info).
  Interface& addWithReply(std::string name, std::vector<ArgumentKind> arguments,
                          std::vector<std::string> replyClasses);
  // Replaces the classes allowed inside reply argument `argument` of `selectorName`. Both must
  // exist (asserted).
  Interface& setClasses(std::string_view selectorName, std::size_t argument,
                        std::vector<std::string> allowedClasses);
  // The most bytes any data value may hold, in calls and replies; none (0) until set.
  Interface& setMaxDataBytes(std::size_t bytes);

  std::size_t maxDataBytes() const { return maxDataBytes_; }
  // The longest frame a peer may send: the largest call of this interface with every text and
  // data value at its bound, or kMinFrameLimitBytes for replies when that is more.
  std::size_t maxFrameBytes() const;

 private:
  std::string protocolName_;
  std::vector<Selector> selectors_;
  std::size_t maxDataBytes_ = 0;
};

}  // namespace quorvel::ipc
