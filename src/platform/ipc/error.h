#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/ipc/keyed_coder.h"
#include "platform/ipc/number.h"

namespace quorvel::ipc {

// An error that crosses the connection: a domain, a code and user info holding only texts and
// numbers. Immutable value.
class Error {
 public:
  using InfoValue = std::variant<std::string, Number>;
  using UserInfo = std::map<std::string, InfoValue, std::less<>>;

  static constexpr std::string_view className = kErrorClass;
  static constexpr bool supportsSecureCoding = true;
  static constexpr std::string_view kLocalizedDescriptionKey = "NSLocalizedDescription";

  Error(std::string domain, std::int64_t code, UserInfo userInfo = {})
      : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}
  // An error whose user info holds only `description` under kLocalizedDescriptionKey.
  static Error withDescription(std::string domain, std::int64_t code, std::string description);

  const std::string& domain() const { return domain_; }
  std::int64_t code() const { return code_; }
  const UserInfo& userInfo() const { return userInfo_; }
  // The kLocalizedDescriptionKey text, or "The operation couldn't be completed. (<domain> error
  // <code>.)" when there is none.
  std::string localizedDescription() const;

  // Keys "domain", "code" and "userInfo" (an NSDictionary object of texts and numbers).
  void encode(KeyedEncoder& coder) const;
  // None when the domain or code is missing, or the user info holds anything but texts and
  // numbers.
  static std::optional<Error> decode(const KeyedDecoder& coder);

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string domain_;
  std::int64_t code_;
  UserInfo userInfo_;
};

}  // namespace quorvel::ipc
