/*
 * Owns the process-wide runtime environment and the conversions between this library's tensor
 * element types and the runtime's. shared and callerMemoryInfo build their objects in
 * function-local statics, which C++ initialises exactly once even when the first calls race, and
 * neither object is ever freed.
 */
#include "core/ort_environment.h"

namespace quorvel {

const OrtEnvironment& OrtEnvironment::shared() {
  static const OrtEnvironment* const environment = [] {
    auto* made = new OrtEnvironment();
    try {
      // A creation failure is stored rather than rethrown, so every later shared() call sees the
      // same null env and message.
      made->env = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "quorvel");
    } catch (const Ort::Exception& e) {
      made->error = e.what();
    }
    return made;
  }();
  return *environment;
}

const OrtApi& ortApi() { return Ort::GetApi(); }

std::string takeOrtError(OrtStatus* status) {
  if (status == nullptr) return {};
  // The message is copied out before ReleaseStatus because the text belongs to the status object.
  std::string text = ortApi().GetErrorMessage(status);
  ortApi().ReleaseStatus(status);
  return text;
}

const OrtMemoryInfo* callerMemoryInfo() {
  static const OrtMemoryInfo* const info = [] {
    OrtMemoryInfo* made = nullptr;
    // Only fails on invalid arguments, which these are not.
    takeOrtError(ortApi().CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &made));
    return made;
  }();
  return info;
}

ONNXTensorElementDataType toOrtElementType(TensorElementType type) {
  switch (type) {
    case TensorElementType::float32:
      return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    case TensorElementType::int64:
      return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
    case TensorElementType::int32:
      return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
    case TensorElementType::uint8:
      return ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8;
    // other, like any value not listed, maps to UNDEFINED.
    case TensorElementType::other:
      break;
  }
  return ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
}

TensorElementType fromOrtElementType(ONNXTensorElementDataType type) {
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      return TensorElementType::float32;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
      return TensorElementType::int64;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
      return TensorElementType::int32;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
      return TensorElementType::uint8;
    default:
      return TensorElementType::other;
  }
}

// Bytes per element, used to size raw buffers; other has no size and yields 0.
std::size_t elementSize(TensorElementType type) {
  switch (type) {
    case TensorElementType::float32:
    case TensorElementType::int32:
      return 4;
    case TensorElementType::int64:
      return 8;
    case TensorElementType::uint8:
      return 1;
    case TensorElementType::other:
      break;
  }
  return 0;
}

}  // namespace quorvel
