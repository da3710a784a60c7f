/*
 * Each method takes the one mutex for a single step on the shared state, so snapshot never pairs
 * one capture's limit with another's generation. begin increments the generation, so the first
 * capture gets 1; close keeps both values.
 */
#include "app/audio/capture_gate.h"

#include <algorithm>

namespace quorvel {

std::int64_t CaptureGate::begin(std::int64_t limit) {
  const std::lock_guard guard(lock_);
  state_.limit = limit;
  state_.generation += 1;
  state_.open = true;
  return state_.generation;
}

std::int64_t CaptureGate::nextGeneration() const {
  const std::lock_guard guard(lock_);
  return state_.generation + 1;
}

void CaptureGate::close() {
  const std::lock_guard guard(lock_);
  state_.open = false;
}

void CaptureGate::raiseLimit(std::int64_t samples) {
  const std::lock_guard guard(lock_);
  state_.limit = std::max(state_.limit, samples);
}

CaptureGate::Snapshot CaptureGate::snapshot() const {
  const std::lock_guard guard(lock_);
  return state_;
}

}  // namespace quorvel
