#pragma once

#include <cstdint>

#include "core/engine_result.h"

namespace quorvel {

// One step of a transducer: the prediction network advanced by emitted tokens, and the joint
// network scoring one encoder frame against the current prediction.
class TransducerStep {
 public:
  virtual ~TransducerStep() = default;

  virtual std::int64_t blankId() const = 0;
  // Back to the start symbol with a zero state.
  virtual EngineResult<void> reset() = 0;
  // Runs the prediction network on the last committed token.
  virtual EngineResult<void> predict() = 0;
  // The best class for encoder frame `frame` against the last prediction.
  virtual EngineResult<std::int64_t> jointArgmax(std::int64_t frame) = 0;
  // Makes `token` the last emitted token and adopts the state of the last prediction.
  virtual void commit(std::int64_t token) = 0;
};

}  // namespace quorvel
