// The floor: what the models alone cost on the windows the recognition path decodes.
#include <chrono>
#include <string>

#include "bench/bench_environment.h"
#include "bench/benchmarks.h"

namespace quorvel::bench {

namespace {

// Times only the features and encoder stages of a window of `seconds` of speech; the greedy decode
// that decodeWindow also runs is left out of the manual time. The rtf counter divides model time
// by audio time, so 440 ms over a 22 s window gives 0.02.
void featuresAndEncoder(benchmark::State& state, double seconds) {
  guarded(state, [&] {
    BenchEnvironment& environment = BenchEnvironment::current();
    FloorModels& floor = environment.floor();
    const auto window = environment.speech(seconds);
    floor.decodeWindow(window);  // first runs size the arenas
    double featuresMs = 0, encoderMs = 0;
    for (auto _ : state) {
      const FloorModels::WindowCost cost = floor.decodeWindow(window);
      featuresMs += cost.featuresMs;
      encoderMs += cost.encoderMs;
      state.SetIterationTime((cost.featuresMs + cost.encoderMs) / 1000.0);
    }
    state.counters["features_ms"] = average(featuresMs);
    state.counters["encoder_ms"] = average(encoderMs);
    state.counters["rtf"] = average((featuresMs + encoderMs) / 1000.0 / seconds);
  });
}

// Encodes the window once, then each iteration reruns only the greedy loop over that stored
// encoder output. The frame, run and token counters come from the last iteration.
void decodeLoop(benchmark::State& state, double seconds) {
  guarded(state, [&] {
    BenchEnvironment& environment = BenchEnvironment::current();
    FloorModels& floor = environment.floor();
    floor.decodeWindow(environment.speech(seconds));
    double decodeMs = 0;
    FloorModels::WindowCost cost;
    for (auto _ : state) {
      cost = floor.decodeLastEncoded();
      decodeMs += cost.decodeMs;
      state.SetIterationTime(cost.decodeMs / 1000.0);
    }
    state.counters["decode_ms"] = average(decodeMs);
    state.counters["frames"] = static_cast<double>(cost.frames);
    state.counters["joint_runs"] = static_cast<double>(cost.jointRuns);
    state.counters["tokens"] = static_cast<double>(cost.tokens);
    // Decoder runs are one per token plus the initial prediction, so 100 joint runs and 20 tokens
    // make 121 model runs.
    const auto runs = static_cast<double>(cost.jointRuns + cost.tokens + 1);
    state.counters["us_per_run"] = average(decodeMs * 1000.0 / runs);
  });
}

void voiceActivityWindow(benchmark::State& state) {
  guarded(state, [&] {
    BenchEnvironment& environment = BenchEnvironment::current();
    FloorModels& floor = environment.floor();
    constexpr double kSeconds = 10;
    const auto audio = environment.speech(kSeconds);
    // The window count is rounded up to match voiceActivity's zero-padded last window: 160000
    // samples in 512-sample windows gives 313.
    const auto windows = static_cast<double>((audio.size() + floor.config().vad.windowSamples - 1) /
                                             floor.config().vad.windowSamples);
    double vadMs = 0;
    for (auto _ : state) {
      const double ms = floor.voiceActivity(audio);
      vadMs += ms;
      state.SetIterationTime(ms / 1000.0);
    }
    state.counters["us_per_window"] = average(vadMs * 1000.0 / windows);
    state.counters["ms_per_audio_s"] = average(vadMs / kSeconds);
  });
}

}  // namespace

void registerFloorBenchmarks() {
  for (double seconds : {1.0, 5.0, 22.0}) {
    const std::string size = sizeName(seconds);
    // With UseManualTime, the reported time is what SetIterationTime recorded, not the loop's wall
    // time.
    benchmark::RegisterBenchmark(("floor/features_encoder/" + size).c_str(), featuresAndEncoder, seconds)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("floor/decode_loop/" + size).c_str(), decodeLoop, seconds)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("floor/vad/10s", voiceActivityWindow)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace quorvel::bench
