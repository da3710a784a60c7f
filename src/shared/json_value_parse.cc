// JSONValue::parse over nlohmann-json's SAX interface, which keeps the exact values of integer
// literals and the text of the others, and lets us cap the nesting depth.
#include <fmt/format.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "shared/json_value.h"

namespace quorvel {
namespace {

// Whether the double converted from `exact` still holds it.
template <typename Integer>
bool holdsExactly(double converted, Integer exact) {
  // 2^63 and 2^64 as doubles; converting them back would overflow.
  constexpr double kLimit = std::is_signed_v<Integer> ? 9223372036854775808.0 : 18446744073709551616.0;
  return converted < kLimit && static_cast<Integer>(converted) == exact;
}

bool isIntegerLiteral(const std::string& text) {
  return text.find_first_of(".eE") == std::string::npos;
}

class Builder {
 public:
  using Json = nlohmann::json;

  bool null() { return add(JSONValue()); }
  bool boolean(bool value) { return add(JSONValue(value)); }
  bool number_integer(Json::number_integer_t value) { return addInteger(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return addInteger(value); }
  bool number_float(Json::number_float_t value, const std::string& text) {
    // An integer literal too long for 64 bits arrives here: keep its text when it lost digits.
    if (isIntegerLiteral(text) && fmt::format("{:.0f}", value) != text) {
      return add(JSONValue::numberKeepingText(value, text));
    }
    return add(JSONValue(value));
  }
  bool string(std::string& value) { return add(JSONValue(std::move(value))); }
  bool binary(Json::binary_t&) { return false; }  // not produced by JSON text

  bool start_object(std::size_t) { return open(false); }
  bool key(std::string& key) {
    frames_.back().key = std::move(key);
    return true;
  }
  bool end_object() { return close(JSONValue(std::move(frames_.back().object))); }
  bool start_array(std::size_t) { return open(true); }
  bool end_array() { return close(JSONValue(std::move(frames_.back().array))); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = error.what();
    return false;
  }

  Result<JSONValue> take() && {
    if (!error_.empty()) return Status(StatusCode::invalidArgument, error_);
    return std::move(root_);
  }

 private:
  struct Frame {
    bool isArray;
    JSONValue::Array array;
    JSONValue::Object object;
    std::string key;
  };

  template <typename Integer>
  bool addInteger(Integer value) {
    const auto converted = static_cast<double>(value);
    if (holdsExactly(converted, value)) return add(JSONValue(converted));
    return add(JSONValue::numberKeepingText(converted, fmt::format("{}", value)));
  }

  bool add(JSONValue value) {
    if (frames_.empty()) {
      root_ = std::move(value);
    } else if (Frame& top = frames_.back(); top.isArray) {
      top.array.push_back(std::move(value));
    } else {
      top.object.insert_or_assign(std::move(top.key), std::move(value));  // last one wins
    }
    return true;
  }

  bool open(bool isArray) {
    if (frames_.size() >= JSONValue::maxDepth) {
      error_ = fmt::format("nested deeper than {} levels", JSONValue::maxDepth);
      return false;
    }
    frames_.push_back(Frame{isArray, {}, {}, {}});
    return true;
  }

  bool close(JSONValue value) {
    frames_.pop_back();
    return add(std::move(value));
  }

  std::vector<Frame> frames_;
  JSONValue root_;
  std::string error_;
};

}  // namespace

Result<JSONValue> JSONValue::parse(std::string_view text) {
  Builder builder;
  const bool parsed = nlohmann::json::sax_parse(text, &builder);
  Result<JSONValue> result = std::move(builder).take();
  if (!parsed && result.isOk()) return Status(StatusCode::invalidArgument, "not a JSON text");
  return result;
}

}  // namespace quorvel
