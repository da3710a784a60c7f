/*
 * Out-of-line parts of the archive value types: wrapping an object in shared const storage, naming
 * a value's class, and lookup and update on an object's ordered entries.
 */
#include "platform/ipc/value.h"

namespace quorvel::ipc {

Value Value::ofObject(ArchivedObject object) {
  // Slot 8 of the variant is the one whose index equals Tag::object, since tag() is the variant
  // index.
  return Value(Storage(std::in_place_index<8>, std::make_shared<const ArchivedObject>(std::move(object))));
}

const ArchivedObject* Value::asObject() const {
  const auto* p = std::get_if<8>(&storage_);
  return p != nullptr ? p->get() : nullptr;
}

std::string_view Value::className() const {
  switch (tag()) {
    case Tag::string: return kStringClass;
    case Tag::data: return kDataClass;
    case Tag::number: return kNumberClass;
    case Tag::object: return asObject()->className();
    case Tag::null:
    case Tag::boolean:
    case Tag::int64:
    case Tag::uint64:
    case Tag::float64:
      return {};
  }
  return {};
}

const Value* ArchivedObject::find(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    if (k == key) return &v;
  }
  return nullptr;
}

void ArchivedObject::set(std::string key, Value value) {
  for (auto& [k, v] : entries_) {
    // An existing key keeps its position; only new keys are appended.
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

}  // namespace quorvel::ipc
