#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/engine_result.h"
#include "core/tensor_value.h"

namespace quorvel {

// A tensor over zero-filled, 64-byte aligned memory that belongs to the caller: the runtime
// reads inputs from and writes outputs into these bytes, without copies. Buffers made by
// `viewing` share the bytes by reference count, so no value outlives its memory. Move-only.
class TensorBuffer {
 public:
  // `count` elements of float32 (4 bytes each) or int64 (8 bytes each) with `shape`, whose
  // element count must fit in `count`. Failures are onnxRuntime("tensor: ...").
  static EngineResult<TensorBuffer> ofFloats(std::int64_t count, std::vector<std::int64_t> shape);
  static EngineResult<TensorBuffer> ofInt64(std::int64_t count, std::vector<std::int64_t> shape);
  // A second buffer over the bytes of `other`, with its own shape and element type.
  static EngineResult<TensorBuffer> viewing(const TensorBuffer& other, std::vector<std::int64_t> shape,
                                            TensorElementType type);

  TensorBuffer(TensorBuffer&&) noexcept = default;
  TensorBuffer& operator=(TensorBuffer&&) noexcept = default;

  // All bytes of the buffer (shared with its views).
  std::span<std::byte> bytes() const { return {data_.get(), size_}; }
  // The bytes as elements of that type, as many as fit.
  std::span<float> floats() const { return {reinterpret_cast<float*>(data_.get()), size_ / sizeof(float)}; }
  std::span<std::int64_t> int64s() const {
    return {reinterpret_cast<std::int64_t*>(data_.get()), size_ / sizeof(std::int64_t)};
  }
  const TensorValue& value() const { return value_; }

 private:
  friend class Tensors;  // hands out the value of a buffer it made

  TensorBuffer(std::shared_ptr<std::byte> data, std::size_t size, TensorValue value)
      : data_(std::move(data)), size_(size), value_(std::move(value)) {}
  static EngineResult<TensorBuffer> allocate(std::int64_t count, std::vector<std::int64_t> shape,
                                             TensorElementType type);
  static EngineResult<TensorBuffer> over(std::shared_ptr<std::byte> data, std::size_t size,
                                         std::vector<std::int64_t> shape, TensorElementType type);

  std::shared_ptr<std::byte> data_;
  std::size_t size_ = 0;
  TensorValue value_;
};

}  // namespace quorvel
