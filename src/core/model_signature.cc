/*
 * Builds each model's expected input and output tensor specs (features, encoder, decoder, joint,
 * voice activity) from a ModelConfig. Each ModelSignature is a list of inputs and a list of
 * outputs, and each spec is a name, an element type and a shape. Fixed dimensions come from the
 * config, and kAny leaves a dimension open.
 */
#include "core/model_signature.h"

namespace quorvel {

namespace {

constexpr std::int64_t kAny = TensorSpec::kAnyDimension;
constexpr TensorElementType kFloat = TensorElementType::float32;
constexpr TensorElementType kInt64 = TensorElementType::int64;

}  // namespace

ModelSignature ModelSignature::features(const ModelConfig& config) {
  return {{{"wav", kFloat, {1, kAny}}}, {{"features", kFloat, {1, config.preprocessor.nMels, kAny}}}};
}

ModelSignature ModelSignature::encoder(const ModelConfig& config) {
  return {{{"audio_signal", kFloat, {1, config.preprocessor.nMels, kAny}}, {"length", kInt64, {1}}},
          {{"encoded", kFloat, {1, config.encoder.dModel, kAny}}, {"encoded_len", kInt64, {kAny}}}};
}

ModelSignature ModelSignature::decoder(const ModelConfig& config) {
  // The shape [predRnnLayers, 1, predHidden] is shared by the hi and ci inputs and the ho and co
  // outputs.
  const std::vector<std::int64_t> state = {config.decoder.predRnnLayers, 1, config.decoder.predHidden};
  return {{{"x", kInt64, {1, 1}}, {"hi", kFloat, state}, {"ci", kFloat, state}},
          {{"dec", kFloat, {1, 1, config.decoder.predHidden}}, {"ho", kFloat, state}, {"co", kFloat, state}}};
}

ModelSignature ModelSignature::joint(const ModelConfig& config) {
  return {{{"enc", kFloat, {1, config.encoder.dModel, 1}}, {"dec", kFloat, {1, config.decoder.predHidden, 1}}},
          {{"joint", kFloat, {1, 1, 1, config.joint.numClasses}}}};
}

ModelSignature ModelSignature::voiceActivity(const ModelConfig& config) {
  const std::vector<std::int64_t>& state = config.vad.stateShape;
  // The input holds the context followed by the window, for example 64 + 512 = 576 samples. The
  // empty shape of "sr" makes it a scalar.
  return {{{"input", kFloat, {1, config.vad.contextSamples + config.vad.windowSamples}},
           {"state", kFloat, state},
           {"sr", kInt64, {}}},
          {{"output", kFloat, {1, 1}}, {"stateN", kFloat, state}}};
}

}  // namespace quorvel
