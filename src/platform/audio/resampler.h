#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace quorvel {

// Streaming sample-rate conversion of mono 32-bit float audio (libsoxr, high quality: flat to
// 7 kHz at 16 kHz output, images below −140 dB; chosen by bench/audio). Not thread-safe; the
// library keeps a few milliseconds of filter history inside, which `reset` drops.
class Resampler {
 public:
  struct Progress {
    std::size_t consumed = 0;  // input samples taken
    std::size_t produced = 0;  // output samples written
  };

  // None for rates that are not positive.
  static std::unique_ptr<Resampler> create(double inputRate, double outputRate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Converts as much of `input` as fits into `output`. When all input was consumed and the
  // output came back full, call again with an empty input for the rest.
  Progress process(std::span<const float> input, std::span<float> output);
  // Forgets the history, for a signal that does not continue the last one.
  void reset();

  double ratio() const { return ratio_; }

 private:
  struct Impl;
  Resampler(std::unique_ptr<Impl> impl, double ratio);
  std::unique_ptr<Impl> impl_;
  double ratio_;
};

}  // namespace quorvel
