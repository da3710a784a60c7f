// The engine's footprint (RssAnon + VmSwap, as it reports it) through a model set's life: after
// load, after warm-up, holding a 30-minute stream, after its finish, and over 100 one-shot
// requests. Registered first, so that the load they measure is the process's first. The floor
// is what must be held at least: the weights once, plus the recording's samples while a
// stream holds them.
#include <optional>
#include <stdexcept>

#include "bench/bench_environment.h"
#include "bench/benchmarks.h"
#include "bench/noted_session.h"
#include "bench/process_status.h"
#include "core/model_manifest.h"
#include "core/transcriber.h"
#include "engine/process_memory.h"

namespace quorvel::bench {

namespace {

constexpr double kMiB = 1 << 20;
constexpr double kStreamSeconds = 1800;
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

// The 30-minute stream, run once for both of its rows.
struct StreamFootprints {
  double holding = 0;  // all samples appended, before the finish
  double finished = 0;  // after the finish, the session gone
  double samplesMiB = 0;
};

const StreamFootprints& streamFootprints() {
  static std::optional<StreamFootprints> footprints;
  if (!footprints) {
    BenchEnvironment& environment = BenchEnvironment::current();
    const auto samples = environment.speech(kStreamSeconds);
    StreamFootprints measured;
    measured.samplesMiB = static_cast<double>(samples.size_bytes()) / kMiB;
    environment.onOwner([&] {
      {
        NotedSession noted(environment, true);
        noted.feed(samples, 0, samples.size());
        measured.holding = footprintMiB();
        StreamResult<Transcription> result = noted.session().finish(static_cast<std::int64_t>(samples.size()));
        if (!result.isOk()) throw std::runtime_error(result.description());
      }
      measured.finished = footprintMiB();
    });
    footprints = measured;
  }
  return *footprints;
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

void holdingStream(benchmark::State& state) {
  guarded(state, [&] {
    for (auto _ : state) {
      const StreamFootprints& footprints = streamFootprints();
      report(state, footprints.holding, weightsMiB(*BenchEnvironment::current().transcriber()) + footprints.samplesMiB);
    }
  });
}

void afterFinish(benchmark::State& state) {
  guarded(state, [&] {
    for (auto _ : state) {
      report(state, streamFootprints().finished, weightsMiB(*BenchEnvironment::current().transcriber()));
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
  // States of one model set's life, in order; each is measured once.
  const std::pair<const char*, void (*)(benchmark::State&)> states[] = {
      {"memory/after_load", afterLoad},     {"memory/after_warm_up", afterWarmUp},
      {"memory/stream_1800s", holdingStream}, {"memory/after_finish", afterFinish},
      {"memory/repeat_100x5s", repeated},
  };
  for (const auto& [name, measure] : states)
    benchmark::RegisterBenchmark(name, measure)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
}

}  // namespace quorvel::bench
