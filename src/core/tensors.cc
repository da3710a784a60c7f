/*
 * Builds tensor values over fresh copies of caller data and reads type, shape and data back
 * through the runtime's type-and-shape info. Every maker goes through TensorBuffer's float32 or
 * int64 factories, so new values sit over zero-filled, aligned bytes that the value itself keeps
 * alive. Every reader first asks typeAndShapeOf for the element count and type, then copies from
 * the runtime's data pointer.
 */
#include "core/tensors.h"

#include <cstring>
#include <memory>

#include "core/ort_environment.h"

namespace quorvel {

namespace {

// A buffer holding a copy of `values`.
template <typename T>
EngineResult<TensorBuffer> bufferOverCopy(std::span<const T> values, std::vector<std::int64_t> shape,
                                          EngineResult<TensorBuffer> (*make)(std::int64_t, std::vector<std::int64_t>)) {
  // The element count is the span's size, so `shape` must describe at most that many elements.
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer buffer, make(static_cast<std::int64_t>(values.size()), std::move(shape)));
  // Skipped for an empty span, whose data pointer may be null, which memcpy does not allow even
  // for zero bytes.
  if (!values.empty()) std::memcpy(buffer.bytes().data(), values.data(), values.size_bytes());
  return buffer;
}

struct TypeAndShape {
  TensorElementType type = TensorElementType::other;
  std::vector<std::int64_t> shape;
  std::size_t count = 0;
};

EngineResult<TypeAndShape> typeAndShapeOf(const TensorValue& value, const char* prefix) {
  const OrtApi& api = ortApi();
  OrtTensorTypeAndShapeInfo* info = nullptr;
  std::string error = takeOrtError(api.GetTensorTypeAndShape(ortValueOf(value), &info));
  if (!error.empty()) return EngineError::onnxRuntime(prefix + error);
  // Releases the info on every return path below.
  std::unique_ptr<OrtTensorTypeAndShapeInfo, void (*)(OrtTensorTypeAndShapeInfo*)> owned(
      info, [](OrtTensorTypeAndShapeInfo* p) { ortApi().ReleaseTensorTypeAndShapeInfo(p); });
  TypeAndShape out;
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  std::size_t rank = 0;
  error = takeOrtError(api.GetTensorElementType(info, &type));
  if (error.empty()) error = takeOrtError(api.GetDimensionsCount(info, &rank));
  // Each step runs only while no earlier step failed, so the first runtime error is the one
  // reported.
  if (error.empty()) {
    out.shape.resize(rank);
    error = takeOrtError(api.GetDimensions(info, out.shape.data(), rank));
  }
  if (error.empty()) error = takeOrtError(api.GetTensorShapeElementCount(info, &out.count));
  if (!error.empty()) return EngineError::onnxRuntime(prefix + error);
  out.type = fromOrtElementType(type);
  return out;
}

template <typename T>
EngineResult<std::vector<T>> copyOut(const TensorValue& value) {
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(const TypeAndShape info, typeAndShapeOf(value, "read: "));
  // The byte count comes from the value's own element type, not from T: three int32 elements give
  // 12 bytes, read as three floats by floatsOf or as one int64 by int64sOf.
  const std::size_t bytes = info.count * elementSize(info.type);
  // An empty tensor returns before its data pointer is requested.
  if (bytes == 0) return std::vector<T>();
  void* data = nullptr;
  const std::string error = takeOrtError(ortApi().GetTensorMutableData(ortValueOf(value), &data));
  if (!error.empty()) return EngineError::onnxRuntime("read: " + error);
  // Sizing by bytes / sizeof(T) drops any trailing partial element.
  std::vector<T> out(bytes / sizeof(T));
  std::memcpy(out.data(), data, out.size() * sizeof(T));
  return out;
}

}  // namespace

EngineResult<TensorBuffer> Tensors::buffer(std::span<const float> samples, std::vector<std::int64_t> shape) {
  return bufferOverCopy(samples, std::move(shape), &TensorBuffer::ofFloats);
}

EngineResult<TensorValue> Tensors::floats(std::span<const float> values, std::vector<std::int64_t> shape) {
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer buffer, bufferOverCopy(values, std::move(shape), &TensorBuffer::ofFloats));
  return std::move(buffer.value_);  // the value keeps the copied bytes alive
}

EngineResult<TensorValue> Tensors::int64(std::span<const std::int64_t> values, std::vector<std::int64_t> shape) {
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer buffer, bufferOverCopy(values, std::move(shape), &TensorBuffer::ofInt64));
  return std::move(buffer.value_);
}

EngineResult<std::vector<std::int64_t>> Tensors::shapeOf(const TensorValue& value) {
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TypeAndShape info, typeAndShapeOf(value, "shape: "));
  return std::move(info.shape);
}

EngineResult<TensorElementType> Tensors::elementTypeOf(const TensorValue& value) {
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(const TypeAndShape info, typeAndShapeOf(value, "shape: "));
  return info.type;
}

EngineResult<std::vector<float>> Tensors::floatsOf(const TensorValue& value) { return copyOut<float>(value); }

EngineResult<std::vector<std::int64_t>> Tensors::int64sOf(const TensorValue& value) {
  return copyOut<std::int64_t>(value);
}

}  // namespace quorvel
