// The engine program, reached through the app's client over its socket, against the same work in
// this process.
#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_environment.h"
#include "bench/benchmarks.h"
#include "bench/noted_session.h"
#include "bench/remote_engine.h"
#include "bench/stopwatch.h"
#include "engine/engine_service.h"
#include "shared/audio_cap.h"
#include "shared/wav_file.h"

namespace quorvel::bench {

namespace {

constexpr const char* kUnknownStream = "bench.unknown";
constexpr const char* kStream = "bench.dictation";
constexpr std::size_t kBlockSamples = NotedSession::kBlockSamples;
constexpr auto kCatchUpLimit = std::chrono::minutes(2);

// The same call on a service in this process: posted to its work queue, answered from there.
double localProgressMs(EngineService& service) {
  std::promise<void> answered;
  const Stopwatch stopwatch;
  service.streamProgressWithId(kUnknownStream, QuorvelEngineProtocol::TextReply([&](auto, auto) { answered.set_value(); }));
  answered.get_future().wait();
  return stopwatch.milliseconds();
}

// The cheapest call that goes to the engine's work queue and back: the progress of a stream it
// does not know, on warm models. The floor is that call on an EngineService in this process.
void roundTrip(benchmark::State& state) {
  guarded(state, [&] {
    BenchEnvironment& environment = BenchEnvironment::current();
    RemoteEngine& engine = environment.engine();
    EngineService local({.modelsDirectory = environment.options().modelsDirectory, .maxAudioSamples = kMaxAudioSamples});
    double oursMs = 0, floorMs = 0;
    for (auto _ : state) {
      const Stopwatch stopwatch;
      const EngineClientResult<std::string> answer = engine.streamProgress(kUnknownStream);
      const double ms = stopwatch.milliseconds();
      if (answer.isOk() || answer.error().isConnectionFailure()) {
        throw std::runtime_error("progress of an unknown stream: " + (answer.isOk() ? "a text" : answer.error().description()));
      }
      oursMs += ms;
      state.SetIterationTime(ms / 1000.0);
      floorMs += localProgressMs(local);
    }
    setFigures(state, oursMs, floorMs);
  });
}

// Waits until the engine's early decodes of the stream are done: until it has committed what the
// same stream committed in this process once drained.
void awaitCommitted(RemoteEngine& engine, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + kCatchUpLimit;
  for (;;) {
    const EngineClientResult<std::string> progress = engine.streamProgress(kStream);
    if (!progress.isOk()) throw std::runtime_error("progress: " + progress.error().description());
    if (progress.value() == text) return;
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the engine's early decodes did not catch up");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// One 0.5 s append `seconds` into a stream, until the engine has taken it: appends are one-way,
// so each is fenced by the progress of a stream the engine does not know, which its work queue
// answers after it has appended the block (the dictation's own progress would carry its whole
// committed text, tens of kilobytes of the tone set's tokens at 120 s). The floor is the same
// append on a streaming session in this process. Both are fed the same speech up to there and
// wait for its early decodes first, so that decoding competes only with the blocks measured.
void appendAt(benchmark::State& state, double seconds) {
  guarded(state, [&] {
    BenchEnvironment& environment = BenchEnvironment::current();
    RemoteEngine& engine = environment.engine();
    const auto start = static_cast<std::size_t>(seconds * WAVFile::sampleRate);
    const std::size_t measured = static_cast<std::size_t>(state.max_iterations) * kBlockSamples;
    const auto samples = environment.speech(static_cast<double>(start + measured) / WAVFile::sampleRate);

    std::vector<double> floorMs;
    std::string committed;
    environment.onOwner([&] {
      NotedSession noted(environment, true);
      noted.feed(samples, 0, start);
      noted.drain();
      committed = noted.session().committedText();
      for (std::size_t at = start; at < samples.size(); at += kBlockSamples) {
        const Stopwatch stopwatch;
        noted.feed(samples, at, at + kBlockSamples);
        floorMs.push_back(stopwatch.milliseconds());
      }
      noted.session().cancel();
    });

    engine.beginStream(kStream);
    for (std::size_t at = 0; at < start; at += kBlockSamples) {
      engine.appendStream(kStream, static_cast<std::int64_t>(at), samples.subspan(at, kBlockSamples));
    }
    awaitCommitted(engine, committed);
    double oursMs = 0, floorTotalMs = 0;
    std::size_t at = start;
    for (auto _ : state) {
      const Stopwatch stopwatch;
      engine.appendStream(kStream, static_cast<std::int64_t>(at), samples.subspan(at, kBlockSamples));
      const EngineClientResult<std::string> fence = engine.streamProgress(kUnknownStream);
      const double ms = stopwatch.milliseconds();
      if (fence.isOk() || fence.error().isConnectionFailure()) {
        throw std::runtime_error("fence: " + (fence.isOk() ? "a text" : fence.error().description()));
      }
      oursMs += ms;
      state.SetIterationTime(ms / 1000.0);
      floorTotalMs += floorMs[(at - start) / kBlockSamples];
      at += kBlockSamples;
    }
    engine.cancelStream(kStream);
    setFigures(state, oursMs, floorTotalMs);
  });
}

// A field of the engine's /proc status in MiB ("VmHWM", "RssAnon"...); 0 when unreadable.
double engineStatusMiB(pid_t engine, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(engine) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024.0;  // kB
  }
  return 0;
}

// One client sends four one-shots at the audio cap at once (1801 s of silence each, 115 MB) and
// waits for them all: the engine reads the next while its work queue transcribes, but holds no
// more of them than its bound (twice the largest frame). Ours is the engine's peak resident size
// (VmHWM, reset after warm-up); the floor its footprint after warm-up.
void flood(benchmark::State& state) {
  guarded(state, [&] {
    BenchEnvironment& environment = BenchEnvironment::current();
    RemoteEngine& engine = environment.engine();
    engine.warmUp();
    const pid_t pid = RemoteEngine::enginePid();
    if (pid < 0) throw std::runtime_error("the engine process was not found");
    const double warm = engineStatusMiB(pid, "RssAnon") + engineStatusMiB(pid, "VmSwap");
    // Resets the peak to what is resident now.
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
    const std::vector<float> atTheCap(static_cast<std::size_t>(kMaxAudioSamples), 0.0f);
    for (auto _ : state) engine.transcribeAtOnce(4, atTheCap);
    const double peak = engineStatusMiB(pid, "VmHWM");
    state.counters["ours_mib"] = peak;
    state.counters["floor_mib"] = warm;
    state.counters["hwm_mib"] = peak;
  });
}

}  // namespace

void registerEngineBenchmarks() {
  benchmark::RegisterBenchmark("memory/engine_flood_4x1801s", flood)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("engine/round_trip", roundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);
  for (double seconds : {0.0, 120.0}) {
    benchmark::RegisterBenchmark(("engine/append_at_" + sizeName(seconds)).c_str(), appendAt, seconds)
        ->UseManualTime()
        ->Iterations(40)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace quorvel::bench
