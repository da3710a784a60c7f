/*
 * At each frame, emits the joint's best token until blank or maxSymbolsPerStep, committing each
 * token and rerunning the prediction network after it.
 */
#include "core/greedy_transducer.h"

namespace quorvel::GreedyTransducer {

EngineResult<Result> decode(std::int64_t frameCount, std::int64_t maxSymbolsPerStep, TransducerStep& step) {
  QUORVEL_ENGINE_RETURN_IF_ERROR(step.reset());
  QUORVEL_ENGINE_RETURN_IF_ERROR(step.predict());
  Result out;
  for (std::int64_t t = 0; t < frameCount; ++t) {
    for (std::int64_t emitted = 0; emitted < maxSymbolsPerStep; ++emitted) {
      QUORVEL_ENGINE_ASSIGN_OR_RETURN(const std::int64_t k, step.jointArgmax(t));
      // Blank moves on to the next frame with the prediction unchanged.
      if (k == step.blankId()) break;
      out.tokens.push_back(k);
      out.frames.push_back(t);
      step.commit(k);
      QUORVEL_ENGINE_RETURN_IF_ERROR(step.predict());
    }
  }
  return out;
}

}  // namespace quorvel::GreedyTransducer
