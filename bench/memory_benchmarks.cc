// The engine's footprint (RssAnon + VmSwap, as it reports it) through a model set's life: after
// load, after warm-up, holding a 30-minute stream, after its finish, and over 100 one-shot
// requests. Registered first, so that the load they measure is the process's first. The floor
// is what must be held at least: the weights once, plus the recording's samples while a
// stream holds them.
#include <algorithm>
#include <optional>
#include <span>
#include <stdexcept>

#include "bench/bench_environment.h"
#include "bench/benchmarks.h"
#include "bench/noted_session.h"
#include "core/model_manifest.h"
#include "core/transcriber.h"
#include "engine/process_memory.h"
#include "shared/wav_file.h"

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

// Appends the stream block by block from one minute of speech repeated, so the benchmark holds
// no second copy of the recording, and lets the early decodes keep up after every block, as
// they do with audio arriving in real time.
void feedStream(NotedSession& noted, std::span<const float> minute, std::size_t total) {
  for (std::size_t at = 0; at < total; at += NotedSession::kBlockSamples) {
    // A minute is a whole number of blocks, so a block never wraps.
    const auto block = minute.subspan(at % minute.size(), std::min(NotedSession::kBlockSamples, total - at));
    if (const std::optional<StreamError> error = noted.session().append(block, static_cast<std::int64_t>(at)))
      throw std::runtime_error(error->description());
    noted.drain();
  }
}

const StreamFootprints& streamFootprints() {
  static std::optional<StreamFootprints> footprints;
  if (!footprints) {
    BenchEnvironment& environment = BenchEnvironment::current();
    const auto minute = environment.speech(60);
    const auto total = static_cast<std::size_t>(kStreamSeconds * WAVFile::sampleRate);
    StreamFootprints measured;
    measured.samplesMiB = static_cast<double>(total * sizeof(float)) / kMiB;
    environment.onOwner([&] {
      {
        NotedSession noted(environment, true);
        feedStream(noted, minute, total);
        measured.holding = footprintMiB();
        StreamResult<Transcription> result = noted.session().finish(static_cast<std::int64_t>(total));
        if (!result.isOk()) throw std::runtime_error(result.description());
      }
      // As the engine does once a stream is gone.
      ProcessMemory::trimHeap();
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
  state.counters["hwm_mib"] = static_cast<double>(ProcessMemory::statusBytes("VmHWM")) / kMiB;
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
        ProcessMemory::returnFreedMemory();  // as the engine does after each request
        if (i == 0) first = footprintMiB();
      }
      const double last = footprintMiB();
      report(state, last, first);
      state.counters["growth_mib"] = last - first;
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
