// One window and one whole recording through the Transcriber, each against the floor of the
// same work straight through the runtime.
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_environment.h"
#include "bench/benchmarks.h"
#include "bench/stopwatch.h"
#include "core/piece_job.h"
#include "core/transcriber.h"

namespace quorvel::bench {

namespace {

// One direct window, decoded by one WindowDecoder kept across iterations (as a stream's
// chunk queue keeps it).
void window(benchmark::State& state, double seconds) {
  // Each iteration times only our decode into the manual iteration time; the floor decode runs in
  // the same iteration, but its cost goes only into floorCost.
  guarded(state, [&] {
    BenchEnvironment& environment = BenchEnvironment::current();
    const auto transcriber = environment.transcriber();
    FloorModels& floor = environment.floor();
    const auto samples = environment.speech(seconds);
    const auto n = static_cast<std::int64_t>(samples.size());
    // The job covers samples [0, n) in its first two ranges, and its third range is open at both
    // ends, so the whole recording is one window.
    const PieceJob job{{0, n}, {0, n}, {SampleRange::kOpenLower, SampleRange::kOpenUpper}};
    auto decoder = transcriber->makeWindowDecoder();
    if (!decoder.isOk()) throw std::runtime_error(decoder.error().description());
    // The floor decodes once before the loop, and that cost is discarded, so it is not counted.
    floor.decodeWindow(samples);
    PieceTimings ours;
    FloorModels::WindowCost floorCost;
    double oursMs = 0;
    for (auto _ : state) {
      const Stopwatch stopwatch;
      // The same decoder and job are reused on every iteration, so any state the decoder keeps
      // carries over from one iteration to the next.
      EngineResult<PieceResult> result = (*decoder)->run(job, samples);
      const double ms = stopwatch.milliseconds();
      if (!result.isOk()) throw std::runtime_error(result.error().description());
      oursMs += ms;
      // Stage timings reported by the decoder are summed across iterations, as is oursMs; the
      // counters below turn each sum into a figure.
      ours.featuresMs += result->timings.featuresMs;
      ours.encoderMs += result->timings.encoderMs;
      ours.decodeMs += result->timings.decodeMs;
      floorCost += floor.decodeWindow(samples);
      state.SetIterationTime(ms / 1000.0);
    }
    setFigures(state, oursMs, floorCost.modelMs());
    state.counters["features_ms"] = average(ours.featuresMs);
    state.counters["encoder_ms"] = average(ours.encoderMs);
    state.counters["decode_ms"] = average(ours.decodeMs);
    state.counters["floor_features_ms"] = average(floorCost.featuresMs);
    state.counters["floor_encoder_ms"] = average(floorCost.encoderMs);
    state.counters["floor_decode_ms"] = average(floorCost.decodeMs);
  });
}

// The engine's one-shot request: voice activity, planning, every window, seams and text.
void oneShot(benchmark::State& state, double seconds) {
  guarded(state, [&] {
    BenchEnvironment& environment = BenchEnvironment::current();
    const auto transcriber = environment.transcriber();
    FloorModels& floor = environment.floor();
    const auto samples = environment.speech(seconds);
    // The join context, converted to samples at the transcriber's rate, is used to rebuild the
    // same jobs that the transcriber planned.
    const std::int64_t context =
        Transcriber::contextSamples(transcriber->config().sampleRate, Transcriber::defaultJoinContextSeconds);
    double oursMs = 0, floorMs = 0, vadMs = 0, featuresMs = 0, encoderMs = 0, decodeMs = 0;
    std::size_t chunks = 0;
    for (auto _ : state) {
      Stopwatch stopwatch;
      EngineResult<Transcription> result = transcriber->transcribe(samples, Transcriber::defaultJoinContextSeconds);
      // lap returns our run's time and restarts the stopwatch, so later readings measure only the
      // floor's work.
      const double ms = stopwatch.lap();
      if (!result.isOk()) throw std::runtime_error(result.error().description());
      oursMs += ms;
      vadMs += result->vadMs;
      featuresMs += result->featuresMs;
      encoderMs += result->encoderMs;
      decodeMs += result->decodeMs;
      chunks = result->chunks.size();

      // The same windows straight through the runtime.
      const std::vector<PieceJob> jobs =
          PieceJob::jobs(result->chunks, static_cast<std::int64_t>(samples.size()), context);
      // Restarts the stopwatch again so the job planning above is not counted in floorMs.
      stopwatch.lap();
      floor.voiceActivity(samples);
      floor.decodeJobs(samples, jobs);
      floorMs += stopwatch.milliseconds();
      // Only our transcription sets the manual iteration time; the floor's time goes only into
      // floorMs.
      state.SetIterationTime(ms / 1000.0);
    }
    setFigures(state, oursMs, floorMs);
    // A real-time factor comes from summed milliseconds over the recording's length: 2200 ms for
    // 22 s is 0.1.
    state.counters["rtf"] = average(oursMs / 1000.0 / seconds);
    state.counters["floor_rtf"] = average(floorMs / 1000.0 / seconds);
    // Beyond the model time the core measured around each run in the same iterations.
    const double stagesMs = vadMs + featuresMs + encoderMs + decodeMs;
    // Compares our measured time with the stage times the core reported; oursMs 1100 and stagesMs
    // 1000 give 10.
    state.counters["overhead_pct"] = (oursMs - stagesMs) / stagesMs * 100.0;
    state.counters["vad_ms"] = average(vadMs);
    state.counters["features_ms"] = average(featuresMs);
    state.counters["encoder_ms"] = average(encoderMs);
    state.counters["decode_ms"] = average(decodeMs);
    // Taken from the last iteration only; the chunk count is assumed to be the same for every run
    // of the same samples.
    state.counters["chunks"] = static_cast<double>(chunks);
  });
}

}  // namespace

void registerOneShotBenchmarks() {
  // With UseManualTime, the reported times are the values passed to SetIterationTime, not the wall
  // time of the loop body.
  for (double seconds : {1.0, 5.0, 22.0}) {
    benchmark::RegisterBenchmark(("window/" + sizeName(seconds)).c_str(), window, seconds)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  // 5 and 22 s are decoded as one window, 60 and 300 s are planned into chunks.
  for (double seconds : {5.0, 22.0, 60.0, 300.0}) {
    benchmark::RegisterBenchmark(("one_shot/" + sizeName(seconds)).c_str(), oneShot, seconds)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace quorvel::bench
