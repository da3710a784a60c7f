#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model_config.h"
#include "core/tensor_value.h"

namespace quorvel {

// One input or output a model must have.
struct TensorSpec {
  std::string name;
  TensorElementType type = TensorElementType::float32;
  std::vector<std::int64_t> dims;  // the rank is dims.size(); kAnyDimension matches any size

  static constexpr std::int64_t kAnyDimension = -1;

  friend bool operator==(const TensorSpec&, const TensorSpec&) = default;
};

// The inputs and outputs a model of the set must have, sized from the model description
// (the core preallocates tensors from those sizes). A model may declare a dimension as
// dynamic where a fixed size is expected; a fixed size it declares must match.
struct ModelSignature {
  std::vector<TensorSpec> inputs;   // exactly these inputs
  std::vector<TensorSpec> outputs;  // at least these outputs

  // "wav" [1, n] -> "features" [1, nMels, F]
  static ModelSignature features(const ModelConfig& config);
  // "audio_signal" [1, nMels, F], "length" int64 [1] -> "encoded" [1, dModel, T], "encoded_len" int64 [n]
  static ModelSignature encoder(const ModelConfig& config);
  // "x" int64 [1, 1], "hi", "ci" [layers, 1, hidden] -> "dec" [1, 1, hidden], "ho", "co"
  static ModelSignature decoder(const ModelConfig& config);
  // "enc" [1, dModel, 1], "dec" [1, hidden, 1] -> "joint" [1, 1, 1, numClasses]
  static ModelSignature joint(const ModelConfig& config);
  // "input" [1, context + window], "state", "sr" int64 scalar -> "output" [1, 1], "stateN"
  static ModelSignature voiceActivity(const ModelConfig& config);

  friend bool operator==(const ModelSignature&, const ModelSignature&) = default;
};

}  // namespace quorvel
