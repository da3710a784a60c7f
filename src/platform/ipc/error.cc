/*
 * Builds, describes and archives Error values, each a domain, a numeric code and a user-info map
 * of strings or numbers. encode writes all three under fixed keys, with the map as a nested
 * dictionary object. decode reads them back and rejects an archive that lacks the domain or the
 * code.
 */
#include "platform/ipc/error.h"

#include <fmt/format.h>

namespace quorvel::ipc {

namespace {
constexpr std::string_view kDomainKey = "domain";
constexpr std::string_view kCodeKey = "code";
constexpr std::string_view kUserInfoKey = "userInfo";
}  // namespace

// Only the description goes into the user info, so such an Error encodes its user info as a
// one-entry dictionary.
Error Error::withDescription(std::string domain, std::int64_t code, std::string description) {
  UserInfo info;
  info.emplace(std::string(kLocalizedDescriptionKey), std::move(description));
  return Error(std::move(domain), code, std::move(info));
}

std::string Error::localizedDescription() const {
  if (auto it = userInfo_.find(kLocalizedDescriptionKey); it != userInfo_.end()) {
    if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
  }
  // Used when no string is stored under the description key: domain D and code 4099 give "The
  // operation couldn't be completed. (D error 4099.)".
  return fmt::format("The operation couldn't be completed. ({} error {}.)", domain_, code_);
}

void Error::encode(KeyedEncoder& coder) const {
  coder.encodeString(std::string(kDomainKey), domain_);
  coder.encodeInt64(std::string(kCodeKey), code_);
  KeyedEncoder info(kDictionaryClass);
  for (const auto& [key, value] : userInfo_) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      info.encodeString(key, *text);
    } else {
      info.encodeNumber(key, std::get<Number>(value));
    }
  }
  coder.encodeValue(std::string(kUserInfoKey), Value::ofObject(std::move(info).finish()));
}

std::optional<Error> Error::decode(const KeyedDecoder& coder) {
  auto domain = coder.decodeString(kDomainKey);
  if (!domain || !coder.contains(kCodeKey)) return std::nullopt;
  auto code = coder.decodeInt64(kCodeKey);
  if (!code) return std::nullopt;
  UserInfo info;
  // An archive without user info still decodes, to an empty map. One whose user info is not a
  // dictionary of strings and numbers decodes to nothing.
  if (coder.contains(kUserInfoKey)) {
    const ArchivedObject* dictionary = coder.decodeObject(kUserInfoKey, kDictionaryClass);
    if (dictionary == nullptr) return std::nullopt;
    for (const auto& [key, value] : dictionary->entries()) {
      if (const auto* text = value.asString()) {
        info.emplace(key, *text);
      } else if (const auto* number = value.asNumber()) {
        info.emplace(key, *number);
      } else {
        return std::nullopt;
      }
    }
  }
  return Error(std::move(*domain), *code, std::move(info));
}

}  // namespace quorvel::ipc
