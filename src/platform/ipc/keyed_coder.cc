/*
 * Reads typed entries out of the borrowed ArchivedObject. Texts, numbers and objects come back as
 * none when the key is absent or holds another type. Doubles, bools and int64 read an absent key
 * as zero or false, and return none only for a wrong type.
 */
#include "platform/ipc/keyed_coder.h"

namespace quorvel::ipc {

std::optional<std::string> KeyedDecoder::decodeString(std::string_view key) const {
  const Value* v = object_.find(key);
  if (v == nullptr || v->asString() == nullptr) return std::nullopt;
  return *v->asString();
}

std::optional<Number> KeyedDecoder::decodeNumber(std::string_view key) const {
  const Value* v = object_.find(key);
  if (v == nullptr || v->asNumber() == nullptr) return std::nullopt;
  return *v->asNumber();
}

const ArchivedObject* KeyedDecoder::decodeObject(std::string_view key, std::string_view className) const {
  const Value* v = object_.find(key);
  // The class name must match exactly; an object of any other class reads as absent.
  if (v == nullptr || v->asObject() == nullptr || v->asObject()->className() != className) return nullptr;
  return v->asObject();
}

std::optional<double> KeyedDecoder::decodeDouble(std::string_view key) const {
  const Value* v = object_.find(key);
  // An absent key gives 0.0 rather than none, so callers cannot tell it apart from a stored zero.
  if (v == nullptr) return 0.0;
  if (v->asDouble() == nullptr) return std::nullopt;
  return *v->asDouble();
}

std::optional<bool> KeyedDecoder::decodeBool(std::string_view key) const {
  const Value* v = object_.find(key);
  if (v == nullptr) return false;
  if (v->asBool() == nullptr) return std::nullopt;
  return *v->asBool();
}

std::optional<std::int64_t> KeyedDecoder::decodeInt64(std::string_view key) const {
  const Value* v = object_.find(key);
  if (v == nullptr) return 0;
  if (v->asInt64() == nullptr) return std::nullopt;
  return *v->asInt64();
}

}  // namespace quorvel::ipc
