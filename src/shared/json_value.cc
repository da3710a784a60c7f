/*
 * Small JSONValue members: a number that keeps its literal text, number formatting, typed
 * accessors, equality and a helper that collects an array made only of strings.
 */
#include "shared/json_value.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

namespace quorvel {

JSONValue JSONValue::numberKeepingText(double value, std::string text) {
  JSONValue number;
  number.value_ = Number{value, std::move(text)};
  return number;
}

std::string JSONValue::formatNumber(double value) {
  // For example, 3.0 prints as "3" and 2.5 prints as "2.5". The 1e15 bound also keeps the int64
  // cast within range.
  if (std::trunc(value) == value && std::fabs(value) < 1e15) {
    return fmt::format("{}", static_cast<std::int64_t>(value));  // also turns -0.0 into 0
  }
  return fmt::format("{}", value);  // shortest round trip, locale-independent
}

std::optional<bool> JSONValue::boolValue() const {
  if (const bool* b = std::get_if<bool>(&value_)) return *b;
  return std::nullopt;
}

std::optional<double> JSONValue::numberValue() const {
  if (const Number* n = std::get_if<Number>(&value_)) return n->value;
  return std::nullopt;
}

bool operator==(const JSONValue& a, const JSONValue& b) { return a.value_ == b.value_; }

std::optional<std::vector<std::string>> stringsIfAll(const JSONValue::Array& values) {
  std::vector<std::string> strings;
  strings.reserve(values.size());
  for (const JSONValue& value : values) {
    const std::string* string = value.stringValue();
    // One non-string element discards the strings gathered so far.
    if (string == nullptr) return std::nullopt;
    strings.push_back(*string);
  }
  return strings;
}

}  // namespace quorvel
