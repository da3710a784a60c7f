// A dictation stream as the engine runs it: blocks of 0.5 s appended on the owner's queue, then
// the finish.
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_environment.h"
#include "bench/benchmarks.h"
#include "bench/noted_session.h"
#include "bench/stopwatch.h"
#include "core/streaming_session.h"
#include "core/transcriber.h"

namespace quorvel::bench {

namespace {

constexpr std::size_t kBlockSamples = NotedSession::kBlockSamples;
constexpr double kBlockMs = 500;

double sum(const std::vector<double>& values) {
  double total = 0;
  for (double v : values) total += v;
  return total;
}

// Latency from `finish` to the text, after feeding the whole recording at full speed. The floor
// is the decoding still to do when the finish begins: the chunks it decodes itself (those
// without an early result), the early decodes not yet ended (the backlog of a feed faster than
// real time, which the finish waits for; counted whole, though one of them had begun) and the
// voice activity of the last partial window. With `drain` the finish begins only once the early
// decodes are done, as after a recording that arrived in real time.
void finishLatency(benchmark::State& state, double seconds, bool drain) {
  guarded(state, [&] {
    BenchEnvironment& environment = BenchEnvironment::current();
    FloorModels& floor = environment.floor();
    const auto samples = environment.speech(seconds);
    const std::int64_t window = floor.config().vad.windowSamples;
    const auto tail = samples.last(samples.size() % static_cast<std::size_t>(window));
    double oursMs = 0, floorMs = 0, feedMs = 0;
    std::int64_t early = 0, chunks = 0, atFinish = 0, backlog = 0;
    for (auto _ : state) {
      environment.onOwner([&] {
        NotedSession noted(environment, true);
        feedMs += sum(noted.feed(samples, 0, samples.size()));
        if (drain) noted.drain();
        const auto finishStarted = std::chrono::steady_clock::now();
        const Stopwatch stopwatch;
        StreamResult<Transcription> result = noted.session().finish(static_cast<std::int64_t>(samples.size()));
        const double ms = stopwatch.milliseconds();
        if (!result.isOk()) throw std::runtime_error(result.description());
        oursMs += ms;
        state.SetIterationTime(ms / 1000.0);
        early = noted.session().earlyChunkCount();
        chunks = static_cast<std::int64_t>(result->chunks.size());
        std::vector<PieceJob> leftJobs;
        for (const DecodeLog::Entry& entry : noted.earlyLog().entries()) {
          if (entry.ended > finishStarted) leftJobs.push_back(entry.job);
        }
        backlog = static_cast<std::int64_t>(leftJobs.size());
        for (const DecodeLog::Entry& entry : noted.finishLog().entries()) leftJobs.push_back(entry.job);
        atFinish = static_cast<std::int64_t>(leftJobs.size()) - backlog;
        const Stopwatch floorWatch;
        if (!tail.empty()) floor.voiceActivity(tail);
        floor.decodeJobs(samples, leftJobs);
        floorMs += floorWatch.milliseconds();
      });
    }
    setFigures(state, oursMs, floorMs);
    state.counters["feed_ms"] = average(feedMs);
    state.counters["chunks"] = static_cast<double>(chunks);
    state.counters["early"] = static_cast<double>(early);
    state.counters["decoded_at_finish"] = static_cast<double>(atFinish);
    state.counters["backlog"] = static_cast<double>(backlog);
  });
}

// The cost of one 0.5 s append late in a 30-minute stream: voice activity of the block and the
// re-planning after the last settled cut. Early chunks are planned and scheduled but not decoded,
// so decoding (which keeps pace in real time) does not compete with what is measured.
void appendLate(benchmark::State& state, double seconds) {
  guarded(state, [&] {
    BenchEnvironment& environment = BenchEnvironment::current();
    FloorModels& floor = environment.floor();
    const std::size_t measured = static_cast<std::size_t>(state.max_iterations) * kBlockSamples;
    const auto samples = environment.speech(seconds);
    const std::size_t start = samples.size() - measured;
    double oursMs = 0, floorMs = 0;
    environment.onOwner([&] {
      NotedSession noted(environment, false);
      noted.feed(samples, 0, start);
      std::size_t at = start;
      for (auto _ : state) {
        const double ms = noted.feed(samples, at, at + kBlockSamples).front();
        oursMs += ms;
        state.SetIterationTime(ms / 1000.0);
        floorMs += floor.voiceActivity(samples.subspan(at, kBlockSamples));
        at += kBlockSamples;
      }
      noted.session().cancel();
    });
    setFigures(state, oursMs, floorMs);
    state.counters["interval_pct"] = average(oursMs / kBlockMs * 100.0);
  });
}

}  // namespace

void registerStreamingBenchmarks() {
  for (double seconds : {10.0, 30.0, 120.0, 600.0}) {
    benchmark::RegisterBenchmark(("finish_latency/" + sizeName(seconds)).c_str(), finishLatency, seconds, false)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("finish_latency/drained_" + sizeName(seconds)).c_str(), finishLatency, seconds, true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("append_late/1800s", appendLate, 1800.0)
      ->UseManualTime()
      ->Iterations(40)
      ->Repetitions(1)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace quorvel::bench
