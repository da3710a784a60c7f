/*
 * Extracts the top-level string members of Info.json from streamed SAX events without building a
 * JSON tree. TopLevelStrings tracks nesting depth and stores only strings seen at depth 1 inside a
 * top-level object, under the key most recently seen at that depth. parseInfoStrings runs the
 * strict parser and turns a parse error or a non-object top level into dataLoss.
 */
#include "platform/bundle/info_json.h"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace quorvel::internal {
namespace {

using Json = nlohmann::json;

class TopLevelStrings final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool string(string_t& value) override {
    // At depth 1 the last key event belongs to this value, so a duplicate key overwrites the
    // earlier entry. Strings inside nested arrays or objects arrive at depth 2 or more and are
    // skipped.
    if (depth_ == 1 && inObject_) strings[key_] = std::move(value);
    return true;
  }
  bool start_object(std::size_t) override {
    // Only an object opened at depth 0 marks the document as an object; a top-level array or
    // scalar never sets it.
    if (depth_ == 0) inObject_ = true;
    ++depth_;
    return true;
  }
  bool key(string_t& key) override {
    if (depth_ == 1) key_ = std::move(key);
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    // Returning false stops the parse, so sax_parse returns false and error holds the message.
    return false;
  }

  bool isObject() const { return inObject_; }

  std::map<std::string, std::string, std::less<>> strings;
  std::string error;

 private:
  std::int64_t depth_ = 0;
  bool inObject_ = false;  // the top-level value is an object
  std::string key_;
};

}  // namespace

Result<std::map<std::string, std::string, std::less<>>> parseInfoStrings(std::string_view text,
                                                                        std::string_view name) {
  TopLevelStrings handler;
  // strict = true rejects any text after the single value, and the final false keeps comments from
  // being skipped.
  if (!Json::sax_parse(text, &handler, nlohmann::detail::input_format_t::json, true, false)) {
    return Status(StatusCode::dataLoss, std::string(name) + " is not valid JSON: " + handler.error);
  }
  if (!handler.isObject()) {
    return Status(StatusCode::dataLoss, std::string(name) + " does not hold a JSON object");
  }
  return std::move(handler.strings);
}

}  // namespace quorvel::internal
