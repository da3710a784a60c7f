#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/data.h"
#include "platform/ipc/number.h"

namespace quorvel::ipc {

// Class names of the built-in archive classes. A value's class is what the interface's allowed
// class sets are checked against.
inline constexpr std::string_view kStringClass = "NSString";
inline constexpr std::string_view kNumberClass = "NSNumber";
inline constexpr std::string_view kDataClass = "NSData";
inline constexpr std::string_view kErrorClass = "NSError";
inline constexpr std::string_view kDictionaryClass = "NSDictionary";

class ArchivedObject;

// One tagged value of a keyed archive. Immutable once made; copies are cheap (data and objects
// are shared).
class Value {
 public:
  enum class Tag : std::uint8_t {
    null = 0,
    boolean = 1,
    int64 = 2,
    uint64 = 3,
    float64 = 4,
    string = 5,  // UTF-8, class NSString
    data = 6,    // class NSData
    number = 7,  // class NSNumber
    object = 8,  // an archived object of a named class
  };

  Value() = default;  // null
  static Value ofBool(bool v) { return Value(Storage(std::in_place_index<1>, v)); }
  static Value ofInt64(std::int64_t v) { return Value(Storage(std::in_place_index<2>, v)); }
  static Value ofUInt64(std::uint64_t v) { return Value(Storage(std::in_place_index<3>, v)); }
  static Value ofDouble(double v) { return Value(Storage(std::in_place_index<4>, v)); }
  static Value ofString(std::string v) { return Value(Storage(std::in_place_index<5>, std::move(v))); }
  static Value ofData(Data v) { return Value(Storage(std::in_place_index<6>, std::move(v))); }
  static Value ofNumber(Number v) { return Value(Storage(std::in_place_index<7>, v)); }
  static Value ofObject(ArchivedObject object);

  Tag tag() const { return static_cast<Tag>(storage_.index()); }
  bool isNull() const { return tag() == Tag::null; }

  // Each returns nullptr when the value has another tag.
  const bool* asBool() const { return std::get_if<1>(&storage_); }
  const std::int64_t* asInt64() const { return std::get_if<2>(&storage_); }
  const std::uint64_t* asUInt64() const { return std::get_if<3>(&storage_); }
  const double* asDouble() const { return std::get_if<4>(&storage_); }
  const std::string* asString() const { return std::get_if<5>(&storage_); }
  const Data* asData() const { return std::get_if<6>(&storage_); }
  const Number* asNumber() const { return std::get_if<7>(&storage_); }
  const ArchivedObject* asObject() const;

  // "NSString", "NSData", "NSNumber" or the object's class name; empty for null and primitives.
  std::string_view className() const;

 private:
  using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string,
                               Data, Number, std::shared_ptr<const ArchivedObject>>;
  explicit Value(Storage storage) : storage_(std::move(storage)) {}
  Storage storage_;
};

// An object of a keyed archive: its class name and key -> value entries (keys unique, in the
// order they were set).
class ArchivedObject {
 public:
  using Entry = std::pair<std::string, Value>;

  explicit ArchivedObject(std::string className) : className_(std::move(className)) {}

  const std::string& className() const { return className_; }
  const std::vector<Entry>& entries() const { return entries_; }
  // nullptr when `key` is absent.
  const Value* find(std::string_view key) const;
  // Replaces an entry of the same key.
  void set(std::string key, Value value);

 private:
  std::string className_;
  std::vector<Entry> entries_;
};

}  // namespace quorvel::ipc
