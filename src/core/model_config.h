#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine_result.h"

namespace quorvel {

// The model description ("model.json"). Sample counts are at `sampleRate`.
struct ModelConfig {
  struct Preprocessor {
    std::int64_t nMels = 0;
    std::int64_t nFft = 0;       // kept only
    std::int64_t winLength = 0;  // samples
    std::int64_t hopLength = 0;  // samples, at least 1
    bool center = false;         // selects the frame-count formula

    friend bool operator==(const Preprocessor&, const Preprocessor&) = default;
  };
  struct Encoder {
    std::int64_t dModel = 0;
    std::int64_t nLayers = 0;  // kept only
    std::int64_t subsamplingFactor = 0;  // feature frames per encoder frame

    friend bool operator==(const Encoder&, const Encoder&) = default;
  };
  struct Decoder {
    std::int64_t predHidden = 0;
    std::int64_t predRnnLayers = 0;

    friend bool operator==(const Decoder&, const Decoder&) = default;
  };
  struct Joint {
    std::int64_t jointHidden = 0;  // kept only
    std::int64_t numClasses = 0;

    friend bool operator==(const Joint&, const Joint&) = default;
  };
  struct VAD {
    std::int64_t windowSamples = 0;
    std::int64_t contextSamples = 0;
    std::vector<std::int64_t> stateShape;
    double threshold = 0;
    double negThreshold = 0;
    std::int64_t minSpeechSamples = 0;
    std::int64_t minSilenceSamples = 0;
    std::int64_t speechPadSamples = 0;

    friend bool operator==(const VAD&, const VAD&) = default;
  };
  struct Longform {
    std::int64_t maxChunkSamples = 0;
    std::int64_t padSamples = 0;
    std::int64_t minSamples = 0;
    std::int64_t newChunkThresholdSamples = 0;
    std::int64_t minTotalSpeechSamples = 0;

    friend bool operator==(const Longform&, const Longform&) = default;
  };

  std::int64_t schema = 0;  // kept only
  std::string modelName;    // kept only
  std::string displayName;
  std::int64_t sampleRate = 0;  // Hz
  Preprocessor preprocessor;
  Encoder encoder;
  Decoder decoder;
  Joint joint;
  std::int64_t vocabSize = 0;
  std::int64_t blankId = 0;
  std::int64_t unkId = 0;  // kept only: decoding uses the vocabulary's
  std::int64_t maxSymbolsPerStep = 0;
  VAD vad;
  Longform longform;

  // Reads and checks "model.json"; every failure is invalidModelFile naming the file.
  static EngineResult<ModelConfig> load(const std::string& path);

  // The values the core relies on (sizes of preallocated tensors, divisors, chunk limits);
  // the detail names the key and the given value.
  EngineResult<void> validate(const std::string& fileName) const;

  // Feature frames the front end makes from `samples` (never negative) samples.
  std::int64_t featureFrames(std::int64_t samples) const;

  friend bool operator==(const ModelConfig&, const ModelConfig&) = default;
};

}  // namespace quorvel
