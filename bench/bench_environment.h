#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/floor_models.h"
#include "bench/remote_engine.h"
#include "core/session_settings.h"
#include "core/transcriber.h"
#include "platform/dispatch/serial_queue.h"

namespace quorvel::bench {

// What one run of the benchmark program measures on: the model set, the session settings the
// engine would use, and speech audio to feed. Set once from the command line, then read by
// every benchmark; the shared models are made on first use.
class BenchEnvironment {
 public:
  struct Options {
    std::string modelsDirectory;  // one model set
    std::string speechWav;        // 16 kHz mono speech, repeated to any length
    SessionSettings settings{.intraOpThreads = 8};
    std::string engineProblem;  // why the engine program cannot be reached; empty when it can
  };

  static void initialize(Options options);
  static BenchEnvironment& current();

  const Options& options() const { return options_; }
  // The set's folder name ("bulk", "tone").
  std::string setName() const;

  FloorModels& floor();
  // Loaded as the engine loads it (manifest verified), on first use.
  std::shared_ptr<const Transcriber> transcriber();
  // The engine program, warmed up on first use; throws the engine's problem when there is one.
  RemoteEngine& engine();
  // Runs `work` on the serial queue that owns streaming sessions, as the engine's work queue
  // does, and waits for it; an exception it throws is rethrown here.
  void onOwner(const std::function<void()>& work);
  SerialQueue::Executor ownerExecutor();

  // The speech recording repeated (and cut) to `seconds` of audio; valid for the whole run.
  std::span<const float> speech(double seconds);

 private:
  explicit BenchEnvironment(Options options) : options_(std::move(options)) {}

  Options options_;
  std::unique_ptr<FloorModels> floor_;
  std::shared_ptr<const Transcriber> transcriber_;
  std::unique_ptr<RemoteEngine> engine_;
  std::unique_ptr<SerialQueue> owner_;
  std::vector<float> recording_;
  std::vector<std::pair<std::size_t, std::vector<float>>> speechBySamples_;
};

}  // namespace quorvel::bench
