/*
 * Names element types and manages the lifetime of runtime tensor values: each TensorValue releases
 * its OrtValue at most once, and keeps any caller bytes it holds alive until after that release.
 */
#include "core/tensor_value.h"

#include <utility>

#include "core/ort_environment.h"

namespace quorvel {

std::string_view tensorElementTypeName(TensorElementType type) {
  switch (type) {
    case TensorElementType::float32:
      return "float32";
    case TensorElementType::int64:
      return "int64";
    case TensorElementType::int32:
      return "int32";
    case TensorElementType::uint8:
      return "uint8";
    case TensorElementType::other:
      break;
  }
  // Reached for `other` and for any value outside the enum.
  return "another type";
}

TensorValue adoptOrtValue(OrtValue* value, std::shared_ptr<void> bytes) {
  return TensorValue(value, std::move(bytes));
}

OrtValue* ortValueOf(const TensorValue& value) { return value.value_; }

TensorValue::TensorValue(TensorValue&& other) noexcept
    : value_(std::exchange(other.value_, nullptr)), bytes_(std::move(other.bytes_)) {}

TensorValue& TensorValue::operator=(TensorValue&& other) noexcept {
  if (this != &other) {
    // Releases the value this one held before taking over, so reassignment does not leak it.
    if (value_ != nullptr) ortApi().ReleaseValue(value_);
    value_ = std::exchange(other.value_, nullptr);
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

TensorValue::~TensorValue() {
  // The value goes before the bytes it may live over.
  if (value_ != nullptr) ortApi().ReleaseValue(value_);
}

}  // namespace quorvel
