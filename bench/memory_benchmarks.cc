// The engine's footprint (RssAnon + VmSwap, as it reports it) through a model set's life: after
// load, after warm-up and over 100 one-shot requests. Registered first, so that the load they
// measure is the process's first. The floor is what must be held at least: the weights once.
#include <stdexcept>

#include "bench/bench_environment.h"
#include "bench/benchmarks.h"
#include "bench/process_status.h"
#include "core/model_manifest.h"
#include "core/transcriber.h"
#include "engine/process_memory.h"

namespace quorvel::bench {

namespace {

constexpr double kMiB = 1 << 20;
constexpr int kRepeats = 100;

double footprintMiB() { return static_cast<double>(ProcessMemory::footprint()) / kMiB; }

// The model files' bytes: their weights, held once.
double weightsMiB(const Transcriber& transcriber) {
  double bytes = 0;
  for (const ModelManifest::File& file : transcriber.manifest().files) {
    if (file.name.ends_with(".onnx")) bytes += static_cast<double>(file.size);
  }
  return bytes / kMiB;
}

void report(benchmark::State& state, double ours, double floor) {
  state.counters["ours_mib"] = ours;
  state.counters["floor_mib"] = floor;
  state.counters["ratio"] = ours / floor;
  state.counters["hwm_mib"] = static_cast<double>(processStatusBytes("VmHWM")) / kMiB;
}

void afterLoad(benchmark::State& state) {
  guarded(state, [&] {
    for (auto _ : state) {
      const auto transcriber = BenchEnvironment::current().transcriber();
      report(state, footprintMiB(), weightsMiB(*transcriber));
    }
  });
}

void afterWarmUp(benchmark::State& state) {
  guarded(state, [&] {
    for (auto _ : state) {
      const auto transcriber = BenchEnvironment::current().transcriber();
      if (EngineResult<void> warmed = transcriber->warmUp(); !warmed.isOk())
        throw std::runtime_error(warmed.error().description());
      report(state, footprintMiB(), weightsMiB(*transcriber));
    }
  });
}

// Growth over repeated requests: the floor is the footprint after the first.
void repeated(benchmark::State& state) {
  guarded(state, [&] {
    BenchEnvironment& environment = BenchEnvironment::current();
    const auto transcriber = environment.transcriber();
    const auto samples = environment.speech(5);
    for (auto _ : state) {
      double first = 0;
      for (int i = 0; i < kRepeats; ++i) {
        EngineResult<Transcription> result =
            transcriber->transcribe(samples, Transcriber::defaultJoinContextSeconds);
        if (!result.isOk()) throw std::runtime_error(result.error().description());
        if (i == 0) first = footprintMiB();
      }
      report(state, footprintMiB(), first);
      state.counters["growth_mib"] = footprintMiB() - first;
    }
  });
}

}  // namespace

void registerMemoryBenchmarks() {
  benchmark::RegisterBenchmark("memory/after_load", afterLoad)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("memory/after_warm_up", afterWarmUp)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("memory/repeat_100x5s", repeated)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
}

}  // namespace quorvel::bench
