#pragma once

#include <cstdint>
#include <vector>

namespace quorvel {

// The tokens of one decoded job, each with its absolute sample position.
struct DecodedPiece {
  std::vector<std::int64_t> tokens;
  std::vector<std::int64_t> positions;  // same length as `tokens`

  friend bool operator==(const DecodedPiece&, const DecodedPiece&) = default;
};

// Stage times of one window, in milliseconds.
struct PieceTimings {
  double featuresMs = 0;
  double encoderMs = 0;
  double decodeMs = 0;

  friend bool operator==(const PieceTimings&, const PieceTimings&) = default;
};

// What decoding one job yields; also what a stream keeps of an early decode.
struct PieceResult {
  DecodedPiece piece;
  PieceTimings timings;

  friend bool operator==(const PieceResult&, const PieceResult&) = default;
};

}  // namespace quorvel
