// Model load and verification: what the engine pays before its first reply.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_environment.h"
#include "bench/benchmarks.h"
#include "bench/stopwatch.h"
#include "core/model_manifest.h"
#include "core/transcriber.h"
#include "platform/hash/sha256.h"

namespace quorvel::bench {

namespace {

// The floor of a check: one SHA-256 over the file's bytes as the kernel maps them.
void hashMapped(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  struct stat st {};
  ::fstat(fd, &st);
  const auto size = static_cast<std::size_t>(st.st_size);
  void* bytes = size == 0 ? nullptr : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (bytes == MAP_FAILED) throw std::runtime_error("cannot map " + path);
  benchmark::DoNotOptimize(sha256(std::span<const std::byte>(static_cast<const std::byte*>(bytes), size)));
  if (bytes != nullptr) ::munmap(bytes, size);
}

void verifyManifest(benchmark::State& state) {
  guarded(state, [&] {
    const std::string directory = BenchEnvironment::current().options().modelsDirectory;
    double oursMs = 0, floorMs = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
      Stopwatch stopwatch;
      EngineResult<ModelManifest> manifest = ModelManifest::load(directory + "/MANIFEST.json");
      if (!manifest.isOk()) throw std::runtime_error(manifest.error().description());
      if (EngineResult<void> verified = manifest->verify(directory); !verified.isOk())
        throw std::runtime_error(verified.error().description());
      const double ours = stopwatch.lap();
      bytes = 0;
      for (const ModelManifest::File& file : manifest->files) {
        hashMapped(directory + "/" + file.name);
        bytes += file.size;
      }
      floorMs += stopwatch.milliseconds();
      oursMs += ours;
      state.SetIterationTime(ours / 1000.0);
    }
    setFigures(state, oursMs, floorMs);
    state.counters["mib"] = static_cast<double>(bytes) / (1 << 20);
  });
}

// A whole load as the engine does it (description files, manifest check when `verify`, five
// sessions with their checks) against creating the five runtime sessions alone, plus the hash
// pass when verifying.
void load(benchmark::State& state, bool verify) {
  guarded(state, [&] {
    BenchEnvironment& environment = BenchEnvironment::current();
    const std::string directory = environment.options().modelsDirectory;
    double oursMs = 0, floorMs = 0;
    for (auto _ : state) {
      Stopwatch stopwatch;
      std::vector<ModelManifest::File> files;
      {
        auto loaded = Transcriber::load(directory, environment.options().settings, verify);
        const double ours = stopwatch.milliseconds();
        if (!loaded.isOk()) throw std::runtime_error(loaded.error().description());
        oursMs += ours;
        state.SetIterationTime(ours / 1000.0);
        files = (*loaded)->manifest().files;
      }  // one copy of the set in memory at a time
      stopwatch.lap();
      if (verify) {
        for (const ModelManifest::File& file : files) hashMapped(directory + "/" + file.name);
      }
      FloorModels::load(directory, environment.options().settings);
      floorMs += stopwatch.milliseconds();
    }
    setFigures(state, oursMs, floorMs);
  });
}

// The engine's warm-up (voice activity and one window over a second of silence) against the
// same runs straight through the runtime.
void warmUp(benchmark::State& state) {
  guarded(state, [&] {
    BenchEnvironment& environment = BenchEnvironment::current();
    const auto transcriber = environment.transcriber();
    FloorModels& floor = environment.floor();
    const std::vector<float> silence(static_cast<std::size_t>(transcriber->config().sampleRate), 0.0f);
    double oursMs = 0, floorMs = 0;
    for (auto _ : state) {
      Stopwatch stopwatch;
      if (EngineResult<void> warmed = transcriber->warmUp(); !warmed.isOk())
        throw std::runtime_error(warmed.error().description());
      const double ours = stopwatch.lap();
      oursMs += ours;
      state.SetIterationTime(ours / 1000.0);
      floor.voiceActivity(silence);
      floor.decodeWindow(silence);
      floorMs += stopwatch.milliseconds();
    }
    setFigures(state, oursMs, floorMs);
  });
}

}  // namespace

void registerLoadBenchmarks() {
  benchmark::RegisterBenchmark("load/verify", verifyManifest)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("load/sessions", load, false)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("load/verified_load", load, true)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("load/warm_up", warmUp)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace quorvel::bench
