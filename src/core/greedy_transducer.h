#pragma once

#include <cstdint>
#include <vector>

#include "core/engine_result.h"
#include "core/transducer_step.h"

namespace quorvel {

// Greedy transducer decoding.
namespace GreedyTransducer {

struct Result {
  std::vector<std::int64_t> tokens;
  std::vector<std::int64_t> frames;  // the encoder frame at which each token was emitted

  friend bool operator==(const Result&, const Result&) = default;
};

// At most `maxSymbolsPerStep` tokens per frame; the prediction network reruns only after a
// token is emitted. The first error ends decoding.
EngineResult<Result> decode(std::int64_t frameCount, std::int64_t maxSymbolsPerStep, TransducerStep& step);

}  // namespace GreedyTransducer
}  // namespace quorvel
