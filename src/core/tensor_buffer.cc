/*
 * Allocates zero-filled, 64-byte aligned byte blocks and wraps them, or the bytes of another
 * buffer, in runtime tensor values without copying. `allocate` checks the element count and sizes
 * the block, and `over` asks the runtime for a value over those bytes. The resulting TensorValue
 * holds its own reference to the bytes, so the memory lives as long as either the buffer or its
 * value.
 */
#include "core/tensor_buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "core/ort_environment.h"

namespace quorvel {

namespace {

constexpr std::size_t kAlignment = 64;

// Zero-filled, aligned and never null (also for 0 bytes), or null when out of memory.
std::shared_ptr<std::byte> allocateZeroed(std::size_t size) {
  // Always rounds up past `size` to the next multiple of 64, which aligned_alloc requires and
  // which keeps the block non-empty: 0 gives 64, 64 gives 128, 100 gives 128.
  const std::size_t rounded = (size / kAlignment + 1) * kAlignment;
  void* raw = std::aligned_alloc(kAlignment, rounded);
  if (raw == nullptr) return nullptr;
  std::memset(raw, 0, rounded);
  return std::shared_ptr<std::byte>(static_cast<std::byte*>(raw), [](std::byte* p) { std::free(p); });
}

}  // namespace

EngineResult<TensorBuffer> TensorBuffer::over(std::shared_ptr<std::byte> data, std::size_t size,
                                              std::vector<std::int64_t> shape, TensorElementType type) {
  OrtValue* value = nullptr;
  const std::string error = takeOrtError(ortApi().CreateTensorWithDataAsOrtValue(
      callerMemoryInfo(), data.get(), size, shape.data(), shape.size(), toOrtElementType(type), &value));
  if (!error.empty()) return EngineError::onnxRuntime("tensor: " + error);
  // The value takes its own reference to the bytes, so it stays valid after the buffer is moved
  // from or destroyed.
  TensorValue tensor = adoptOrtValue(value, data);
  return TensorBuffer(std::move(data), size, std::move(tensor));
}

EngineResult<TensorBuffer> TensorBuffer::allocate(std::int64_t count, std::vector<std::int64_t> shape,
                                                  TensorElementType type) {
  const std::size_t elementBytes = elementSize(type);
  // Rejects negative counts and any count whose byte size would reach half the size_t range, so
  // neither the multiplication below nor the rounding in allocateZeroed can wrap.
  if (count < 0 || static_cast<std::uint64_t>(count) > std::numeric_limits<std::size_t>::max() / elementBytes / 2)
    return EngineError::onnxRuntime("tensor: invalid element count " + std::to_string(count));
  const std::size_t size = static_cast<std::size_t>(count) * elementBytes;
  std::shared_ptr<std::byte> data = allocateZeroed(size);
  if (!data) return EngineError::onnxRuntime("tensor: out of memory for " + std::to_string(size) + " bytes");
  return over(std::move(data), size, std::move(shape), type);
}

EngineResult<TensorBuffer> TensorBuffer::ofFloats(std::int64_t count, std::vector<std::int64_t> shape) {
  return allocate(count, std::move(shape), TensorElementType::float32);
}

EngineResult<TensorBuffer> TensorBuffer::ofInt64(std::int64_t count, std::vector<std::int64_t> shape) {
  return allocate(count, std::move(shape), TensorElementType::int64);
}

EngineResult<TensorBuffer> TensorBuffer::viewing(const TensorBuffer& other, std::vector<std::int64_t> shape,
                                                 TensorElementType type) {
  return over(other.data_, other.size_, std::move(shape), type);
}

}  // namespace quorvel
