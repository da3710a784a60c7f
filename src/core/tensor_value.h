#pragma once

#include <memory>
#include <string>
#include <string_view>

struct OrtValue;  // the runtime's value; its header stays out of this one

namespace quorvel {

enum class TensorElementType { float32, int64, int32, uint8, other };

std::string_view tensorElementTypeName(TensorElementType type);  // "float32", ...

// One runtime tensor value. It keeps alive the bytes it lives over when those belong to the
// caller; values the runtime allocated own their memory. Move-only.
class TensorValue {
 public:
  TensorValue() = default;  // no value
  TensorValue(TensorValue&& other) noexcept;
  TensorValue& operator=(TensorValue&& other) noexcept;
  TensorValue(const TensorValue&) = delete;
  TensorValue& operator=(const TensorValue&) = delete;
  ~TensorValue();

  bool isEmpty() const { return value_ == nullptr; }

 private:
  // The core's runtime glue (ort_environment.h) makes and reads values.
  friend TensorValue adoptOrtValue(OrtValue* value, std::shared_ptr<void> bytes);
  friend OrtValue* ortValueOf(const TensorValue& value);

  TensorValue(OrtValue* value, std::shared_ptr<void> bytes) : value_(value), bytes_(std::move(bytes)) {}

  OrtValue* value_ = nullptr;
  std::shared_ptr<void> bytes_;
};

}  // namespace quorvel
