#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/engine_result.h"
#include "core/tensor_buffer.h"
#include "core/tensor_value.h"

namespace quorvel {

// Making and reading tensor values. Failures are onnxRuntime with the prefixes "tensor: ",
// "shape: " and "read: " before the runtime's description.
class Tensors {
 public:
  Tensors() = delete;

  // A float32 buffer holding a copy of `samples`.
  static EngineResult<TensorBuffer> buffer(std::span<const float> samples, std::vector<std::int64_t> shape);
  // Values over new bytes holding a copy of `values`.
  static EngineResult<TensorValue> floats(std::span<const float> values, std::vector<std::int64_t> shape);
  static EngineResult<TensorValue> int64(std::span<const std::int64_t> values, std::vector<std::int64_t> shape);

  static EngineResult<std::vector<std::int64_t>> shapeOf(const TensorValue& value);
  static EngineResult<TensorElementType> elementTypeOf(const TensorValue& value);
  // A copy of all the value's data bytes read as floats (or int64s): its byte count divided by
  // the element size, whatever its own type and shape.
  static EngineResult<std::vector<float>> floatsOf(const TensorValue& value);
  static EngineResult<std::vector<std::int64_t>> int64sOf(const TensorValue& value);
};

}  // namespace quorvel
