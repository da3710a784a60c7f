/*
 * Reads a model set's JSON description files into records: readJsonObject loads a size-capped file
 * and parses it, and JsonRecordReader wraps one object, renames its snake_case keys to camelCase
 * and hands out typed field values. Readers made for nested objects and array elements share one
 * problem slot with their parent through a shared pointer. The first missing, null or mistyped
 * field anywhere in the tree is kept there, and every later read returns an empty value, so
 * callers read all fields and check the problem once at the end.
 */
#include "core/json_record_reader.h"

#include <cstddef>

#include "platform/files/regular_file.h"

namespace quorvel {

namespace {

// 16u << 20 is 16 × 1,048,576 = 16,777,216 bytes; readRegularFile is given this cap, so a larger
// file fails before any parsing.
constexpr std::size_t kMaxDescriptionBytes = 16u << 20;

// Only ASCII A–Z and a–z change case; every other byte, including each byte of a UTF-8 sequence,
// passes through unchanged.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Signed integers always fit in int64; unsigned ones fit only up to INT64_MAX, so get<int64_t>
// never wraps. A floating value such as 3.0 is rejected.
bool isInt64(const JsonRecordReader::Json& j) {
  if (j.is_number_integer() && !j.is_number_unsigned()) return true;
  return j.is_number_unsigned() && j.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
}
bool isNumber(const JsonRecordReader::Json& j) { return j.is_number(); }
bool isString(const JsonRecordReader::Json& j) { return j.is_string(); }
bool isBoolean(const JsonRecordReader::Json& j) { return j.is_boolean(); }
bool isArray(const JsonRecordReader::Json& j) { return j.is_array(); }
bool isObject(const JsonRecordReader::Json& j) { return j.is_object(); }

}  // namespace

// Example: "__max_chunk_samples_" has first=2, last=18 and inner "max_chunk_samples". That gives
// "max" + "Chunk" + "Samples", and the outer underscores are copied back to form
// "__maxChunkSamples_". Every other letter is lower-cased, so "MAX_x" becomes "maxX".
std::string convertFromSnakeCase(std::string_view key) {
  const std::size_t first = key.find_first_not_of('_');
  // An empty key or one made only of underscores has no inner part and is returned as it is.
  if (first == std::string_view::npos) return std::string(key);
  const std::size_t last = key.find_last_not_of('_');
  const std::string_view inner = key.substr(first, last - first + 1);
  // Without an inner underscore even the case is kept, so "NMels" stays "NMels" and must be asked
  // for in exactly that form.
  if (inner.find('_') == std::string_view::npos) return std::string(key);

  std::string out(key.substr(0, first));
  bool firstWord = true;
  std::size_t pos = 0;
  while (pos < inner.size()) {
    const std::size_t end = std::min(inner.find('_', pos), inner.size());
    for (std::size_t i = pos; i < end; ++i) {
      const bool capital = !firstWord && i == pos;
      out += capital ? asciiUpper(inner[i]) : asciiLower(inner[i]);
    }
    firstWord = false;
    // Runs of underscores are skipped, so "a__b" gives "aB" rather than an empty word. Because
    // inner ends in a non-underscore, npos is reached only after the last word.
    pos = inner.find_first_not_of('_', end);
    if (pos == std::string_view::npos) break;
  }
  // The trailing underscores that were trimmed off before the loop.
  out += key.substr(last + 1);
  return out;
}

// The public constructor starts a fresh, empty problem slot; the private one lets nested readers
// share their parent's slot.
JsonRecordReader::JsonRecordReader(const Json& object, std::string path)
    : JsonRecordReader(&object, std::move(path), std::make_shared<std::optional<std::string>>()) {}

JsonRecordReader::JsonRecordReader(const Json* object, std::string path, Problem problem)
    : path_(std::move(path)), problem_(std::move(problem)) {
  // A null object only comes from a failed field() lookup, which has already recorded its problem.
  // The reader therefore stays empty without adding a second problem.
  if (object == nullptr) return;
  if (!object->is_object()) {
    fail(path_.empty() ? "the file is not a JSON object" : "key \"" + path_ + "\" is not an object");
    return;
  }
  // fields_ stores pointers into `object`, so the JSON must outlive this reader and the readers
  // made from it. Because Json is ordered_json, items() runs in file order. If "max_x" and "maxX"
  // both convert to "maxX", the one earlier in the file is kept.
  for (const auto& [key, value] : object->items()) {
    std::string converted = convertFromSnakeCase(key);
    bool taken = false;
    for (const auto& field : fields_) taken = taken || field.first == converted;
    if (!taken) fields_.emplace_back(std::move(converted), &value);
  }
}

std::string JsonRecordReader::nameOf(std::string_view key) const {
  return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

// Only the first problem is kept, so the reported detail names the first bad field in read order.
void JsonRecordReader::fail(std::string problem) {
  if (!problem_->has_value()) *problem_ = std::move(problem);
}

// Once any problem is recorded, every lookup returns nullptr at once. The scan compares against
// converted names, so keys must be asked for in camelCase.
const JsonRecordReader::Json* JsonRecordReader::field(std::string_view key, bool (*hasType)(const Json&),
                                                      std::string_view typeName) {
  if (problem_->has_value()) return nullptr;
  for (const auto& [name, value] : fields_) {
    if (name != key) continue;
    // A null value gets its own message, checked before the type test.
    if (value->is_null()) {
      fail("key \"" + nameOf(key) + "\" is null");
      return nullptr;
    }
    if (!hasType(*value)) {
      fail("key \"" + nameOf(key) + "\" is not " + std::string(typeName));
      return nullptr;
    }
    return value;
  }
  fail("missing key \"" + nameOf(key) + "\"");
  return nullptr;
}

std::int64_t JsonRecordReader::integer(std::string_view key) {
  const Json* j = field(key, isInt64, "an integer");
  // On failure this returns 0, which the caller cannot tell apart from a real 0 without error().
  return j ? j->get<std::int64_t>() : 0;
}

double JsonRecordReader::number(std::string_view key) {
  const Json* j = field(key, isNumber, "a number");
  return j ? j->get<double>() : 0;
}

std::string JsonRecordReader::text(std::string_view key) {
  const Json* j = field(key, isString, "a string");
  return j ? j->get<std::string>() : std::string();
}

bool JsonRecordReader::boolean(std::string_view key) {
  const Json* j = field(key, isBoolean, "a boolean");
  return j ? j->get<bool>() : false;
}

// If any element is not an int64, the failure names its index (for example "vad.stateShape[2]")
// and the whole list comes back empty rather than partial.
std::vector<std::int64_t> JsonRecordReader::integers(std::string_view key) {
  std::vector<std::int64_t> out;
  const Json* j = field(key, isArray, "an array");
  if (!j) return out;
  for (std::size_t i = 0; i < j->size(); ++i) {
    const Json& element = (*j)[i];
    if (!isInt64(element)) {
      fail("key \"" + nameOf(key) + "[" + std::to_string(i) + "]\" is not an integer");
      return {};
    }
    out.push_back(element.get<std::int64_t>());
  }
  return out;
}

std::vector<std::string> JsonRecordReader::texts(std::string_view key) {
  std::vector<std::string> out;
  const Json* j = field(key, isArray, "an array");
  if (!j) return out;
  out.reserve(j->size());
  for (std::size_t i = 0; i < j->size(); ++i) {
    const Json& element = (*j)[i];
    if (!element.is_string()) {
      fail("key \"" + nameOf(key) + "[" + std::to_string(i) + "]\" is not a string");
      return {};
    }
    out.push_back(element.get<std::string>());
  }
  return out;
}

// When the field fails, the nested reader gets nullptr and the shared slot, so all of its reads
// return empty values. Names chain through nameOf, as in "provenance.gigaam.commit".
JsonRecordReader JsonRecordReader::object(std::string_view key) {
  return JsonRecordReader(field(key, isObject, "an object"), nameOf(key), problem_);
}

std::vector<JsonRecordReader> JsonRecordReader::objects(std::string_view key) {
  std::vector<JsonRecordReader> out;
  const Json* j = field(key, isArray, "an array");
  if (!j) return out;
  for (std::size_t i = 0; i < j->size(); ++i) {
    const Json& element = (*j)[i];
    // Each element's reader is named like "files[1]", so its fields report as "files[1].name".
    std::string name = nameOf(key) + "[" + std::to_string(i) + "]";
    if (!element.is_object()) {
      fail("key \"" + name + "\" is not an object");
      return {};
    }
    out.push_back(JsonRecordReader(&element, std::move(name), problem_));
  }
  return out;
}

// Trailing slashes are dropped first, so "models/v2/" gives "v2". A path without a slash is
// returned whole.
std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Read failures and parse errors both become invalidModelFile naming the last path component. A
// value that parses but is not an object is still returned here; JsonRecordReader's constructor
// reports it.
EngineResult<JsonRecordReader::Json> readJsonObject(const std::string& path) {
  const std::string name = lastPathComponent(path);
  Result<std::string> bytes = readRegularFile(path, kMaxDescriptionBytes);
  if (!bytes.isOk()) return EngineError::invalidModelFile(name, bytes.status().message());
  try {
    return JsonRecordReader::Json::parse(*bytes);
  } catch (const nlohmann::json::exception& e) {
    return EngineError::invalidModelFile(name, e.what());
  }
}

}  // namespace quorvel
