#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/base/data.h"
#include "platform/ipc/error.h"
#include "platform/ipc/keyed_coder.h"
#include "platform/ipc/number.h"
#include "platform/ipc/value.h"

namespace quorvel::ipc {

// A class with a keyed archive form (see KeyedEncoder).
template <typename T>
concept ArchivedClass = requires(const T& t, KeyedEncoder& encoder, const KeyedDecoder& decoder) {
  { T::className } -> std::convertible_to<std::string_view>;
  requires T::supportsSecureCoding;
  t.encode(encoder);
  { T::decode(decoder) } -> std::same_as<std::optional<T>>;
};

// Outcome of decoding one value as a `T`: `valid` is false for a value of another type; a valid
// outcome without a value is null, or a record whose decoding failed (a required key missing).
template <typename T>
struct Decoded {
  bool valid = false;
  std::optional<T> value;
};

// How a C++ type travels as a Value: encode(const T&) -> Value; decode(const Value&) ->
// Decoded<T>. Defined for std::string (NSString), Data (NSData), std::int64_t, Number (NSNumber)
// and every ArchivedClass (Error included).
template <typename T>
struct Codable;

template <>
struct Codable<std::string> {
  static Value encode(const std::string& v) { return Value::ofString(v); }
  static Decoded<std::string> decode(const Value& v) {
    if (v.isNull()) return {true, std::nullopt};
    if (const auto* s = v.asString()) return {true, *s};
    return {};
  }
};

template <>
struct Codable<Data> {
  static Value encode(const Data& v) { return Value::ofData(v); }
  static Decoded<Data> decode(const Value& v) {
    if (v.isNull()) return {true, std::nullopt};
    if (const auto* d = v.asData()) return {true, *d};
    return {};
  }
};

template <>
struct Codable<std::int64_t> {
  static Value encode(std::int64_t v) { return Value::ofInt64(v); }
  static Decoded<std::int64_t> decode(const Value& v) {
    if (const auto* i = v.asInt64()) return {true, *i};
    return {};
  }
};

template <>
struct Codable<Number> {
  static Value encode(const Number& v) { return Value::ofNumber(v); }
  static Decoded<Number> decode(const Value& v) {
    if (v.isNull()) return {true, std::nullopt};
    if (const auto* n = v.asNumber()) return {true, *n};
    return {};
  }
};

template <ArchivedClass T>
struct Codable<T> {
  static Value encode(const T& v) {
    KeyedEncoder encoder(T::className);
    v.encode(encoder);
    return Value::ofObject(std::move(encoder).finish());
  }
  static Decoded<T> decode(const Value& v) {
    if (v.isNull()) return {true, std::nullopt};
    const ArchivedObject* object = v.asObject();
    if (object == nullptr || object->className() != T::className) return {};
    return {true, T::decode(KeyedDecoder(*object))};
  }
};

// Reply arguments are optional: none travels as null.
template <typename T>
Value encodeOptional(const std::optional<T>& v) {
  return v ? Codable<T>::encode(*v) : Value();
}

}  // namespace quorvel::ipc
