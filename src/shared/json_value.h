#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/result.h"

namespace quorvel {

// A JSON value of one of six kinds. Every JSON number is a double; true and false are never
// numbers. Equality compares kind and payload, numbers numerically, objects as maps.
class JSONValue {
 public:
  using Array = std::vector<JSONValue>;
  using Object = std::map<std::string, JSONValue>;  // byte order, which is code-point order
  enum class Kind { boolean, number, string, array, object, null };

  // Deeper arrays and objects are refused by parse() and printed().
  static constexpr int maxDepth = 256;

  JSONValue() = default;  // null
  explicit JSONValue(bool value) : value_(value) {}
  explicit JSONValue(double value) : value_(Number{value, {}}) {}
  explicit JSONValue(std::string value) : value_(std::move(value)) {}
  explicit JSONValue(const char* value) : value_(std::string(value)) {}
  explicit JSONValue(Array value) : value_(std::move(value)) {}
  explicit JSONValue(Object value) : value_(std::move(value)) {}

  // A number read from `text`, an integer literal that the double does not hold exactly;
  // printed() writes `text` again instead of the rounded double.
  static JSONValue numberKeepingText(double value, std::string text);

  // One JSON text (RFC 8259, UTF-8, an optional byte-order mark); comments, trailing commas,
  // invalid UTF-8, numbers beyond a double and nesting beyond maxDepth are errors. A repeated
  // object key keeps its last value.
  static Result<JSONValue> parse(std::string_view text);

  enum class Layout {
    pretty,   // one member or element per line, two blanks per level, `"key" : value`
    compact,  // no blank or line break at all, `"key":value`
  };
  // Keys ascending, "/" unescaped, non-ASCII as UTF-8, no final line feed. Fails on a number
  // that is not finite, a string or key that is not UTF-8, or nesting beyond maxDepth.
  Result<std::string> printed(Layout layout = Layout::pretty) const;

  // An integral value below 1e15 in magnitude as a decimal integer, any other value in the
  // shortest form that reads back as the same double. `value` must be finite.
  static std::string formatNumber(double value);

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool isNull() const { return kind() == Kind::null; }
  std::optional<bool> boolValue() const;
  std::optional<double> numberValue() const;
  // The following point into this value, or are null for another kind.
  const std::string* stringValue() const { return std::get_if<std::string>(&value_); }
  const Array* arrayValue() const { return std::get_if<Array>(&value_); }
  const Object* objectValue() const { return std::get_if<Object>(&value_); }

  friend bool operator==(const JSONValue& a, const JSONValue& b);

 private:
  struct Number {
    double value;
    std::string text;  // empty unless the literal must be written back as it was
    friend bool operator==(const Number& a, const Number& b) { return a.value == b.value; }
  };
  class Printer;

  // Alternatives in the order of Kind.
  std::variant<bool, Number, std::string, Array, Object, std::nullptr_t> value_ = nullptr;
};

// The strings of `values` when every element is a string (an empty list gives an empty list).
std::optional<std::vector<std::string>> stringsIfAll(const JSONValue::Array& values);

}  // namespace quorvel
