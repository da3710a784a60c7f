#pragma once

#include <span>

#include "core/decoded_piece.h"
#include "core/engine_result.h"
#include "core/piece_job.h"

namespace quorvel {

// Decodes jobs one after another; used by one thread at a time. The engine's implementation is
// `WindowDecoder`; tests put fakes and counters here.
class PieceDecoder {
 public:
  virtual ~PieceDecoder() = default;

  // `window` holds exactly the samples of `job.window`.
  virtual EngineResult<PieceResult> run(const PieceJob& job, std::span<const float> window) = 0;
};

}  // namespace quorvel
