#pragma once

#include <benchmark/benchmark.h>

#include <exception>
#include <string>

namespace quorvel::bench {

// Each figure registers its benchmarks; names are "<figure>/<case>" so that a filter can pick
// sizes (the CI smoke run takes the smallest of each).
void registerFloorBenchmarks();
void registerLoadBenchmarks();
void registerOneShotBenchmarks();
void registerStreamingBenchmarks();
void registerMemoryBenchmarks();
void registerEngineBenchmarks();

// Runs `body`, turning an exception into a skipped benchmark with its text.
template <typename Body>
void guarded(benchmark::State& state, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// "5s" for 5 seconds of audio.
inline std::string sizeName(double seconds) { return std::to_string(static_cast<int>(seconds)) + "s"; }

// Per-iteration averages, so that counters read as milliseconds of one run.
inline benchmark::Counter average(double value) { return benchmark::Counter(value, benchmark::Counter::kAvgIterations); }

// Our figure, its floor and their ratio, from totals over the iterations.
inline void setFigures(benchmark::State& state, double oursMs, double floorMs) {
  state.counters["ours_ms"] = average(oursMs);
  state.counters["floor_ms"] = average(floorMs);
  state.counters["ratio"] = oursMs / floorMs;
}

}  // namespace quorvel::bench
