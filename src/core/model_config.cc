/*
 * Loads model.json into a ModelConfig and checks it. decodeModelConfig reads every key through one
 * top-level reader and one nested reader per section, all sharing a problem slot, so the first
 * missing or mistyped key becomes the load error. validate then bounds the values that tensor
 * sizes, divisors and chunk limits depend on. featureFrames turns a sample count into front-end
 * frames, dividing by hopLength, which validate has made at least 1.
 */
#include "core/model_config.h"

#include "core/json_record_reader.h"

namespace quorvel {

namespace {

// Larger values would only serve to make the preallocated tensors exhaust memory.
constexpr std::int64_t kMaxTensorDimension = 1 << 20;

// Reads happen in this order, so this order decides which bad key is reported when several are
// wrong. Each nested reader's problems land in r's slot.
ModelConfig decodeModelConfig(JsonRecordReader& r) {
  ModelConfig c;
  c.schema = r.integer("schema");
  c.modelName = r.text("modelName");
  c.displayName = r.text("displayName");
  c.sampleRate = r.integer("sampleRate");
  {
    JsonRecordReader p = r.object("preprocessor");
    c.preprocessor.nMels = p.integer("nMels");
    c.preprocessor.nFft = p.integer("nFft");
    c.preprocessor.winLength = p.integer("winLength");
    c.preprocessor.hopLength = p.integer("hopLength");
    c.preprocessor.center = p.boolean("center");
  }
  {
    JsonRecordReader e = r.object("encoder");
    c.encoder.dModel = e.integer("dModel");
    c.encoder.nLayers = e.integer("nLayers");
    c.encoder.subsamplingFactor = e.integer("subsamplingFactor");
  }
  {
    JsonRecordReader d = r.object("decoder");
    c.decoder.predHidden = d.integer("predHidden");
    c.decoder.predRnnLayers = d.integer("predRnnLayers");
  }
  {
    JsonRecordReader j = r.object("joint");
    c.joint.jointHidden = j.integer("jointHidden");
    c.joint.numClasses = j.integer("numClasses");
  }
  c.vocabSize = r.integer("vocabSize");
  c.blankId = r.integer("blankId");
  c.unkId = r.integer("unkId");
  c.maxSymbolsPerStep = r.integer("maxSymbolsPerStep");
  {
    JsonRecordReader v = r.object("vad");
    c.vad.windowSamples = v.integer("windowSamples");
    c.vad.contextSamples = v.integer("contextSamples");
    c.vad.stateShape = v.integers("stateShape");
    c.vad.threshold = v.number("threshold");
    c.vad.negThreshold = v.number("negThreshold");
    c.vad.minSpeechSamples = v.integer("minSpeechSamples");
    c.vad.minSilenceSamples = v.integer("minSilenceSamples");
    c.vad.speechPadSamples = v.integer("speechPadSamples");
  }
  {
    JsonRecordReader l = r.object("longform");
    c.longform.maxChunkSamples = l.integer("maxChunkSamples");
    c.longform.padSamples = l.integer("padSamples");
    c.longform.minSamples = l.integer("minSamples");
    c.longform.newChunkThresholdSamples = l.integer("newChunkThresholdSamples");
    c.longform.minTotalSpeechSamples = l.integer("minTotalSpeechSamples");
  }
  return c;
}

// For example, given(7) yields "; given: 7", which is appended to each validation detail.
std::string given(std::int64_t value) { return "; given: " + std::to_string(value); }

}  // namespace

// Decoding and validation failures both name the file by its last path component.
EngineResult<ModelConfig> ModelConfig::load(const std::string& path) {
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(ModelConfig config, loadJsonRecord<ModelConfig>(path, decodeModelConfig));
  QUORVEL_ENGINE_RETURN_IF_ERROR(config.validate(lastPathComponent(path)));
  return config;
}

// Only the values listed in `bounded` get the range check. Each must be at least its min and at
// most kMaxTensorDimension, which is 2^20 = 1,048,576.
EngineResult<void> ModelConfig::validate(const std::string& fileName) const {
  auto invalid = [&](std::string detail) { return EngineError::invalidModelFile(fileName, std::move(detail)); };
  struct Bounded {
    const char* key;
    std::int64_t value;
    std::int64_t min;
  };
  const Bounded bounded[] = {
      {"sampleRate", sampleRate, 1},
      {"preprocessor.nMels", preprocessor.nMels, 1},
      {"preprocessor.hopLength", preprocessor.hopLength, 1},
      {"encoder.dModel", encoder.dModel, 1},
      {"encoder.subsamplingFactor", encoder.subsamplingFactor, 1},
      {"decoder.predHidden", decoder.predHidden, 1},
      {"decoder.predRnnLayers", decoder.predRnnLayers, 1},
      {"joint.numClasses", joint.numClasses, 1},
      {"maxSymbolsPerStep", maxSymbolsPerStep, 0},
      {"vad.windowSamples", vad.windowSamples, 1},
      {"vad.contextSamples", vad.contextSamples, 0},
  };
  for (const Bounded& b : bounded) {
    if (b.value < b.min) return invalid(std::string(b.key) + " must be at least " + std::to_string(b.min) + given(b.value));
    if (b.value > kMaxTensorDimension)
      return invalid(std::string(b.key) + " must be at most " + std::to_string(kMaxTensorDimension) + given(b.value));
  }
  // The blank must be the last class. For example, blankId 33 requires numClasses 34. Since
  // numClasses is already within 1..2^20, blankId ends up within 0..2^20−1.
  if (joint.numClasses != blankId + 1)
    return invalid("joint.numClasses must be blankId + 1 = " + std::to_string(blankId + 1) + given(joint.numClasses));
  // Each dimension is clamped to 2^20+1 before multiplying. The running product is at most 2^20
  // before each step, so it never exceeds about 2^40 and cannot overflow int64. For example, {2,
  // 1, 128} gives 256. An empty stateShape gives 1 and passes.
  std::int64_t stateCount = 1;
  for (std::int64_t dim : vad.stateShape) {
    if (dim < 1) return invalid("vad.stateShape dimensions must be at least 1" + given(dim));
    stateCount *= std::min(dim, kMaxTensorDimension + 1);
    if (stateCount > kMaxTensorDimension)
      return invalid("vad.stateShape must hold at most " + std::to_string(kMaxTensorDimension) + " elements");
  }
  const std::int64_t pad = longform.padSamples;
  // Checking pad ≤ maxChunkSamples/2 first keeps 2 × pad from overflowing. With maxChunkSamples
  // 100, pad 50 leaves 0 and fails, while pad 49 leaves 2 and passes.
  if (pad < 0 || pad > longform.maxChunkSamples / 2 || longform.maxChunkSamples - 2 * pad < 1)
    return invalid("longform.maxChunkSamples must exceed 2 × longform.padSamples; given: " +
                   std::to_string(longform.maxChunkSamples) + " and " + std::to_string(longform.padSamples));
  return {};
}

// With center, 16000 samples at hop 160 give 16000/160 + 1 = 101 frames. Without center and with
// winLength 400, they give (16000−400)/160 + 1 = 97 + 1 = 98. Fewer samples than winLength give 0.
std::int64_t ModelConfig::featureFrames(std::int64_t samples) const {
  if (preprocessor.center) return samples / preprocessor.hopLength + 1;
  if (samples < preprocessor.winLength) return 0;
  return (samples - preprocessor.winLength) / preprocessor.hopLength + 1;
}

}  // namespace quorvel
