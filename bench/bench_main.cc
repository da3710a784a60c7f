// quorvel_bench --models=DIR [--speech=WAV] [--threads=N] [benchmark flags]
//
// Measures the recognition path on one model set against the floor of its models run directly
// through the runtime, and the engine program against the same work in this process. The run
// records the machine's core count and the thread settings in the output's context, for
// docs/benchmarks.md.
#include <onnxruntime_c_api.h>
#include <sched.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_environment.h"
#include "bench/benchmarks.h"
#include "bench/engine_host.h"
#include "engine/process_memory.h"

namespace {

// Cores this process may run on, as nproc counts them.
int availableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  return CPU_COUNT(&set);
}

// The 1, 5 and 15 minute load averages: figures from a busy machine read high.
std::string loadAverages() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

bool takeFlag(std::string_view arg, std::string_view name, std::string& value) {
  if (!arg.starts_with(name) || arg.size() <= name.size() || arg[name.size()] != '=') return false;
  value = std::string(arg.substr(name.size() + 1));
  return true;
}

// The console output, remembering whether any benchmark failed, so a failure fails the run.
class FailureNotingReporter : public benchmark::ConsoleReporter {
 public:
  bool failed() const { return failed_; }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) failed_ = failed_ || run.error_occurred;
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // As the engine does, so the footprints are the engine's.
  quorvel::ProcessMemory::useOneHeap();
  quorvel::bench::BenchEnvironment::Options options;
  options.speechWav = QUORVEL_SPEECH_WAV;
  std::string threads;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (takeFlag(argv[i], "--models", options.modelsDirectory) || takeFlag(argv[i], "--speech", options.speechWav))
      continue;
    if (takeFlag(argv[i], "--threads", threads)) {
      options.settings.intraOpThreads = std::stoll(threads);
      continue;
    }
    rest.push_back(argv[i]);
  }
  if (options.modelsDirectory.empty()) {
    std::fprintf(stderr, "usage: %s --models=DIR [--speech=WAV] [--threads=N] [benchmark flags]\n", argv[0]);
    return 2;
  }
  // Before anything is loaded: from here on the program may run again from its host bundle.
  const quorvel::bench::EngineHost host = quorvel::bench::EngineHost::enter(argv, options.modelsDirectory);
  options.engineProblem = host.problem();
  quorvel::bench::BenchEnvironment::initialize(options);
  const auto& environment = quorvel::bench::BenchEnvironment::current();
  benchmark::AddCustomContext("model_set", environment.setName());
  benchmark::AddCustomContext("nproc", std::to_string(availableCores()));
  benchmark::AddCustomContext("encoder_threads", std::to_string(options.settings.intraOpThreads));
  benchmark::AddCustomContext("small_model_threads", "1");
  benchmark::AddCustomContext("speech", options.speechWav);
  benchmark::AddCustomContext("onnxruntime", OrtGetApiBase()->GetVersionString());
  benchmark::AddCustomContext("build", QUORVEL_BUILD_TYPE);
  benchmark::AddCustomContext("load_average", loadAverages());

  quorvel::bench::registerMemoryBenchmarks();  // first: it measures the process's first load
  quorvel::bench::registerLoadBenchmarks();
  quorvel::bench::registerFloorBenchmarks();
  quorvel::bench::registerOneShotBenchmarks();
  quorvel::bench::registerStreamingBenchmarks();
  quorvel::bench::registerEngineBenchmarks();

  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;
  FailureNotingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.failed() ? 1 : 0;
}
