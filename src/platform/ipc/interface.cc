/*
 * Builds a protocol description by appending selectors, where each selector's position becomes its
 * wire index. addWithReply fills in each reply argument's allowed classes from its declared class,
 * and setClasses can replace them later. maxFrameBytes derives the longest legal frame from the
 * argument kinds and the data bound.
 */
#include "platform/ipc/interface.h"

#include <algorithm>
#include <cassert>

#include "platform/ipc/limits.h"
#include "platform/ipc/value.h"

namespace quorvel::ipc {

namespace {

std::vector<std::string> defaultClasses(const std::string& declared) {
  // An error reply also lets through the dictionary, texts and numbers its user info is made of.
  if (declared == kErrorClass) {
    return {std::string(kErrorClass), std::string(kDictionaryClass), std::string(kStringClass),
            std::string(kNumberClass)};
  }
  return {declared};
}

}  // namespace

bool ReplyArgument::allows(std::string_view className) const {
  // The declared class passes even after setClasses has left it out of `allowedClasses`.
  return className == declaredClass ||
         std::find(allowedClasses.begin(), allowedClasses.end(), className) != allowedClasses.end();
}

const Selector* Interface::selector(std::size_t index) const {
  return index < selectors_.size() ? &selectors_[index] : nullptr;
}

std::optional<std::size_t> Interface::indexOf(std::string_view selectorName) const {
  // A linear search; if a name was added twice, the first index wins.
  for (std::size_t i = 0; i < selectors_.size(); ++i) {
    if (selectors_[i].name == selectorName) return i;
  }
  return std::nullopt;
}

Interface& Interface::addOneWay(std::string name, std::vector<ArgumentKind> arguments) {
  selectors_.push_back(Selector{std::move(name), std::move(arguments), std::nullopt});
  return *this;
}

Interface& Interface::addWithReply(std::string name, std::vector<ArgumentKind> arguments,
                                   std::vector<std::string> replyClasses) {
  std::vector<ReplyArgument> reply;
  for (auto& declared : replyClasses) {
    // The allowed list is built from `declared` before `declared` is moved into the argument.
    auto allowed = defaultClasses(declared);
    reply.push_back(ReplyArgument{std::move(declared), std::move(allowed)});
  }
  selectors_.push_back(Selector{std::move(name), std::move(arguments), std::move(reply)});
  return *this;
}

Interface& Interface::setClasses(std::string_view selectorName, std::size_t argument,
                                 std::vector<std::string> allowedClasses) {
  const auto index = indexOf(selectorName);
  assert(index && selectors_[*index].reply && argument < selectors_[*index].reply->size());
  (*selectors_[*index].reply)[argument].allowedClasses = std::move(allowedClasses);
  return *this;
}

Interface& Interface::setMaxDataBytes(std::size_t bytes) {
  maxDataBytes_ = bytes;
  return *this;
}

std::size_t Interface::maxFrameBytes() const {
  // Type and serial; selector, reply flag and argument count; then each value's tag and length.
  constexpr std::size_t kCallHead = 1 + 8 + 2 + 1 + 1;
  // Starting from kMinFrameLimitBytes keeps room for replies, and it is the result when there are
  // no selectors.
  std::size_t largest = kMinFrameLimitBytes;
  for (const Selector& s : selectors_) {
    std::size_t size = kCallHead;
    for (ArgumentKind kind : s.arguments) {
      switch (kind) {
        case ArgumentKind::identifier: size += 1 + 4 + kMaxNameBytes; break;
        case ArgumentKind::int64: size += 1 + 8; break;
        // Example: arguments int64 and data with `maxDataBytes_` 1000 give 13 + 9 + 1005 = 1027
        // bytes.
        case ArgumentKind::data: size += 1 + 4 + maxDataBytes_; break;
      }
    }
    largest = std::max(largest, size);
  }
  return largest;
}

}  // namespace quorvel::ipc
