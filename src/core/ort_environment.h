#pragma once

// Internal to quorvel_core: the only header that includes the runtime's API.

#include <onnxruntime_cxx_api.h>

#include <memory>
#include <string>

#include "core/tensor_value.h"

namespace quorvel {

// The process-wide runtime environment (logging level warning), made once on first use and
// never destroyed, so no static destruction order can bite.
struct OrtEnvironment {
  Ort::Env* env = nullptr;  // null when its creation failed
  std::string error;        // the runtime's description of that failure

  static const OrtEnvironment& shared();
};

// The description carried by `status`, which is released; empty for success (null).
std::string takeOrtError(OrtStatus* status);

const OrtApi& ortApi();
// CPU memory descriptor for tensors over caller-owned bytes.
const OrtMemoryInfo* callerMemoryInfo();

ONNXTensorElementDataType toOrtElementType(TensorElementType type);
TensorElementType fromOrtElementType(ONNXTensorElementDataType type);
std::size_t elementSize(TensorElementType type);  // 0 for `other`

// Takes ownership of `value`, which lives over `bytes` when those are the caller's (else null).
TensorValue adoptOrtValue(OrtValue* value, std::shared_ptr<void> bytes);
OrtValue* ortValueOf(const TensorValue& value);

}  // namespace quorvel
