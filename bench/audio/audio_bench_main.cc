// quorvel_audio_bench [benchmark flags]
//
// The microphone path's cost per second of audio: the resamplers we could use (quality and
// cost, the measurement behind the choice), and the capture's block path with the chosen one
// against that resampler alone as the floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "app/audio/capture_gate.h"
#include "app/desktop/input_block_writer.h"
#include "app/audio/input_relay.h"
#include "app/audio/sample_buffer.h"
#include "bench/audio/resampler_candidates.h"
#include "platform/audio/resampler.h"

namespace quorvel::bench {
namespace {

constexpr double kDeviceRate = 48000;
constexpr double kTargetRate = 16000;
constexpr std::size_t kBlockFrames = 960;  // 20 ms, the stream's fragment
constexpr double kSeconds = 10;

// Feeds `input` in capture-sized blocks.
void feed(ResamplerCandidate& resampler, const std::vector<float>& input, std::vector<float>& output) {
  for (std::size_t at = 0; at < input.size(); at += kBlockFrames) {
    const std::size_t n = std::min(kBlockFrames, input.size() - at);
    resampler.process(std::span(input).subspan(at, n), output);
  }
}

void resamplerCandidate(benchmark::State& state, const std::string& name) {
  const std::vector<float> speech = sine(440, kDeviceRate, kSeconds, 0.5);
  std::vector<float> output;
  output.reserve(static_cast<std::size_t>(kSeconds * kTargetRate) + 1024);
  double ms = 0;
  for (auto _ : state) {
    auto resampler = makeResamplerCandidate(name, kDeviceRate, kTargetRate);
    output.clear();
    const auto start = std::chrono::steady_clock::now();
    feed(*resampler, speech, output);
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(output.data());
  }
  state.counters["ms_per_audio_s"] = benchmark::Counter(ms / kSeconds, benchmark::Counter::kAvgIterations);

  // Quality, once: a 1 kHz tone (sine to noise and distortion), the passband edge at 7 kHz
  // (level kept) and a 12 kHz tone that must not fold back below 8 kHz (level left).
  auto measure = [&](double frequency, auto&& figure) {
    auto resampler = makeResamplerCandidate(name, kDeviceRate, kTargetRate);
    std::vector<float> out;
    feed(*resampler, sine(frequency, kDeviceRate, 2, 0.5), out);
    return figure(out);
  };
  const double sineRms = 0.5 / std::sqrt(2.0);
  state.counters["snr_1k_db"] = measure(1000, [](auto& out) { return sineToNoiseDb(out, 1000, kTargetRate); });
  state.counters["level_7k_db"] = measure(7000, [&](auto& out) { return levelDb(out, kTargetRate, sineRms); });
  state.counters["alias_12k_db"] = measure(12000, [&](auto& out) { return levelDb(out, kTargetRate, sineRms); });
}

// The capture's block path as the sound server's thread runs it (gate, resampling in pieces,
// append with the meter, wiping the scratch), against the chosen resampler alone on the same
// blocks as the floor. Per second of 48 kHz audio.
void capturePath(benchmark::State& state) {
  const std::vector<float> input = sine(440, kDeviceRate, kSeconds, 0.5);
  const auto limit = static_cast<std::int64_t>(kSeconds * kTargetRate) + 1024;
  CaptureGate gate;
  SampleBuffer buffer([] { return std::uint64_t{0}; });
  InputRelay relay(buffer);
  const InputRelay::Lane lane = relay.lane();
  relay.setLive(lane.id());
  std::vector<float> floorOutput(4096);
  double oursMs = 0, floorMs = 0;
  for (auto _ : state) {
    buffer.reset(limit, gate.nextGeneration());
    gate.begin(limit);
    auto writer = InputBlockWriter::create(kDeviceRate, gate, lane);
    auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < input.size(); at += kBlockFrames)
      writer->write(std::span(input).subspan(at, std::min(kBlockFrames, input.size() - at)));
    oursMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    gate.close();

    auto resampler = Resampler::create(kDeviceRate, kTargetRate);
    start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < input.size(); at += kBlockFrames) {
      auto block = std::span(input).subspan(at, std::min(kBlockFrames, input.size() - at));
      while (!block.empty()) block = block.subspan(resampler->process(block, floorOutput).consumed);
    }
    floorMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(floorOutput.data());
  }
  state.counters["ours_ms_per_audio_s"] = benchmark::Counter(oursMs / kSeconds, benchmark::Counter::kAvgIterations);
  state.counters["floor_ms_per_audio_s"] = benchmark::Counter(floorMs / kSeconds, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = oursMs / floorMs;
  state.counters["samples"] = static_cast<double>(buffer.count());
}

}  // namespace
}  // namespace quorvel::bench

int main(int argc, char** argv) {
  for (const std::string& name : quorvel::bench::resamplerCandidateNames()) {
    benchmark::RegisterBenchmark(("resampler/" + name).c_str(),
                                 [name](benchmark::State& s) { quorvel::bench::resamplerCandidate(s, name); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("capture_path/48k_to_16k", quorvel::bench::capturePath)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
