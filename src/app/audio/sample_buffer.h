#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "shared/zeroing_sample_array.h"
#include "shared/zeroing_samples.h"

namespace quorvel {

// The samples of the current capture (16 kHz mono), a level meter for the HUD and a read
// cursor for streaming. The audio thread appends; everything else runs on the GUI thread. One
// lock, never held while calling out. Every storage it drops or replaces is wiped first.
class SampleBuffer {
 public:
  // Uptime in nanoseconds (CLOCK_MONOTONIC), the clock of `firstBufferUptime`.
  using UptimeClock = std::function<std::uint64_t()>;

  explicit SampleBuffer(UptimeClock clock);

  // Capture start: wipes what is held, reserves `capacity` samples and accepts blocks of
  // `generation` only (blocks read for an earlier capture are dropped).
  void reset(std::int64_t capacity, std::int64_t generation);
  // Makes room for `capacity` samples (hands-free), keeping the samples and the cursor.
  void reserve(std::int64_t capacity);
  // Audio thread: appends what fits under `limit`; level and peak follow the whole block.
  // Does not allocate within the reserved capacity.
  void append(std::span<const float> block, std::int64_t limit, std::int64_t generation);
  // The samples since the last take, in wiping storage of their own (empty when none).
  std::shared_ptr<const ZeroingSamples> takeNew();
  // Cancel: wipes the samples; the peak and first-buffer time stay readable.
  void discard();
  // Normal end: hands the samples over (the caller's storage wipes them when it goes).
  ZeroingSampleArray takeAll();

  float level() const;  // 0 (−60 dBFS or quieter) … 1 (0 dBFS), smoothed
  float peak() const;   // highest block RMS since the last reset, linear
  std::optional<std::uint64_t> firstBufferUptime() const;

  // Test view.
  std::int64_t count() const;
  std::int64_t capacity() const;

 private:
  const UptimeClock clock_;
  mutable std::mutex lock_;
  ZeroingSampleArray samples_;
  float level_ = 0;
  float peakRms_ = 0;
  std::optional<std::uint64_t> firstBufferTime_;
  std::size_t cursor_ = 0;
  std::int64_t generation_ = 0;
};

}  // namespace quorvel
