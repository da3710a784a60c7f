#pragma once

// Internal to quorvel_core: reads the model set's JSON description files.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine_result.h"

namespace quorvel {

// camelCase form of a snake_case key: keys whose inner part (outer underscores aside) has no
// underscore stay as they are.
std::string convertFromSnakeCase(std::string_view key);

// Reads the fields of one JSON object by their camelCase names, after converting every key of
// the object from snake_case (the first of two keys that convert alike wins). Every field is
// required; the first missing, null or mistyped one is remembered, and later reads return
// empty values, so a decoder reads all its fields and then asks `error()` once.
class JsonRecordReader {
 public:
  using Json = nlohmann::ordered_json;

  // `path` names the object in messages ("" for the top level).
  JsonRecordReader(const Json& object, std::string path);

  std::int64_t integer(std::string_view key);
  double number(std::string_view key);
  std::string text(std::string_view key);
  bool boolean(std::string_view key);
  std::vector<std::int64_t> integers(std::string_view key);
  std::vector<std::string> texts(std::string_view key);
  // The nested object's reader; its problems are reported by this reader's `error()` too.
  JsonRecordReader object(std::string_view key);
  // The elements of an array of objects.
  std::vector<JsonRecordReader> objects(std::string_view key);

  // The first problem met by this reader or the readers made from it, as a readable detail.
  std::optional<std::string> error() const { return *problem_; }

 private:
  using Problem = std::shared_ptr<std::optional<std::string>>;
  JsonRecordReader(const Json* object, std::string path, Problem problem);
  const Json* field(std::string_view key, bool (*hasType)(const Json&), std::string_view typeName);
  std::string nameOf(std::string_view key) const;
  void fail(std::string problem);

  std::string path_;
  std::vector<std::pair<std::string, const Json*>> fields_;
  Problem problem_;
};

// Reads the file at `path` (at most 16 MiB) and decodes it with `decode(reader)`; every failure
// becomes invalidModelFile naming the file's last path component.
template <typename Record, typename Decode>
EngineResult<Record> loadJsonRecord(const std::string& path, Decode decode);

// Implementation detail of loadJsonRecord: the parsed top-level object, or the error.
EngineResult<JsonRecordReader::Json> readJsonObject(const std::string& path);
std::string lastPathComponent(std::string_view path);

template <typename Record, typename Decode>
EngineResult<Record> loadJsonRecord(const std::string& path, Decode decode) {
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(const JsonRecordReader::Json json, readJsonObject(path));
  JsonRecordReader reader(json, "");
  Record record = decode(reader);
  if (auto problem = reader.error()) return EngineError::invalidModelFile(lastPathComponent(path), *problem);
  return record;
}

}  // namespace quorvel
