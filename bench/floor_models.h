#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/model_config.h"
#include "core/piece_job.h"
#include "core/session_settings.h"

namespace quorvel::bench {

// The five models of a set run straight through ONNX Runtime with the options the core gives
// them, and with nothing of ours around them: no copies beyond what the runtime needs, no
// result records. This is the floor the recognition path is measured against. Failures throw
// std::runtime_error. Not thread-safe.
class FloorModels {
 public:
  // Milliseconds of one window, by stage.
  struct WindowCost {
    double featuresMs = 0;
    double encoderMs = 0;
    double decodeMs = 0;
    std::int64_t frames = 0;     // encoder frames decoded
    std::int64_t jointRuns = 0;  // steps of the greedy loop
    std::int64_t tokens = 0;     // emitted tokens (each costs one decoder run)

    double modelMs() const { return featuresMs + encoderMs + decodeMs; }
    WindowCost& operator+=(const WindowCost& other);
  };

  // `directory` holds the set; `settings` are those the engine would pass to the core.
  static std::unique_ptr<FloorModels> load(const std::string& directory, const SessionSettings& settings);
  ~FloorModels();

  const ModelConfig& config() const;

  // Features, encoder and the greedy transducer loop over one window of samples.
  WindowCost decodeWindow(std::span<const float> window);
  // decodeWindow over the window of each job in `recording`, summed.
  WindowCost decodeJobs(std::span<const float> recording, std::span<const PieceJob> jobs);
  // Only the greedy loop, over the encoder output of the last decodeWindow call.
  WindowCost decodeLastEncoded();
  // Voice activity over all of `samples`, the last partial window padded with zeros, as a
  // fresh stream; returns milliseconds.
  double voiceActivity(std::span<const float> samples);

 private:
  struct Impl;
  explicit FloorModels(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::bench
