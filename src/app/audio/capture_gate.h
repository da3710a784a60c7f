#pragma once

#include <cstdint>
#include <mutex>

namespace quorvel {

// Tells the audio thread whether to record, up to how many samples, and for which capture.
// Each operation is one short locked step; thread-safe.
class CaptureGate {
 public:
  struct Snapshot {
    bool open = false;
    std::int64_t limit = 0;       // samples the current capture may hold
    std::int64_t generation = 0;  // 1 for the first capture
  };

  // GUI thread, at capture start: sets the limit, opens the gate for a new generation, and
  // returns that generation.
  std::int64_t begin(std::int64_t limit);
  // GUI thread: the generation the next `begin` will give.
  std::int64_t nextGeneration() const;
  // GUI thread: closes the gate; limit and generation stay.
  void close();
  // GUI thread: raises the limit to `samples`; never lowers it.
  void raiseLimit(std::int64_t samples);
  // Audio thread, at the start of each block: all three values in one lock.
  Snapshot snapshot() const;

 private:
  mutable std::mutex lock_;
  Snapshot state_;
};

}  // namespace quorvel
