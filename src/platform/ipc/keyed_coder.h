#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ipc/number.h"
#include "platform/ipc/value.h"

namespace quorvel::ipc {

// Writes the keyed entries of one archived object. An archived class `T` has
//   static constexpr std::string_view className;
//   static constexpr bool supportsSecureCoding = true;
//   void encode(KeyedEncoder&) const;
//   static std::optional<T> decode(const KeyedDecoder&);   // none when decoding fails
class KeyedEncoder {
 public:
  explicit KeyedEncoder(std::string_view className) : object_(std::string(className)) {}

  void encodeString(std::string key, std::string value) { object_.set(std::move(key), Value::ofString(std::move(value))); }
  void encodeNumber(std::string key, Number value) { object_.set(std::move(key), Value::ofNumber(value)); }
  void encodeDouble(std::string key, double value) { object_.set(std::move(key), Value::ofDouble(value)); }
  void encodeBool(std::string key, bool value) { object_.set(std::move(key), Value::ofBool(value)); }
  void encodeInt64(std::string key, std::int64_t value) { object_.set(std::move(key), Value::ofInt64(value)); }
  void encodeValue(std::string key, Value value) { object_.set(std::move(key), std::move(value)); }

  ArchivedObject finish() && { return std::move(object_); }

 private:
  ArchivedObject object_;
};

// Reads the keyed entries of one archived object. Objects: none when the key is absent or holds
// another class. Primitives: an absent key reads as 0 / false; none means the key holds another
// type, which fails the decoding.
class KeyedDecoder {
 public:
  explicit KeyedDecoder(const ArchivedObject& object) : object_(object) {}  // not owned

  std::optional<std::string> decodeString(std::string_view key) const;
  std::optional<Number> decodeNumber(std::string_view key) const;
  // The nested object of class `className`.
  const ArchivedObject* decodeObject(std::string_view key, std::string_view className) const;

  std::optional<double> decodeDouble(std::string_view key) const;
  std::optional<bool> decodeBool(std::string_view key) const;
  std::optional<std::int64_t> decodeInt64(std::string_view key) const;

  bool contains(std::string_view key) const { return object_.find(key) != nullptr; }

 private:
  const ArchivedObject& object_;
};

}  // namespace quorvel::ipc
