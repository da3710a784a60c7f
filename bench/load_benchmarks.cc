// Model load and verification: what the engine pays before its first reply.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "bench/bench_environment.h"
#include "bench/benchmarks.h"
#include "bench/stopwatch.h"
#include "core/model_manifest.h"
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
    state.counters["ours_ms"] = average(oursMs);
    state.counters["floor_ms"] = average(floorMs);
    state.counters["ratio"] = oursMs / floorMs;
    state.counters["mib"] = static_cast<double>(bytes) / (1 << 20);
  });
}

}  // namespace

void registerLoadBenchmarks() {
  benchmark::RegisterBenchmark("load/verify", verifyManifest)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace quorvel::bench
