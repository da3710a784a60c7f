/*
 * Runs the engine self-test from the command line. It loads the check recording from the bundle
 * when there is one, connects to the engine service and warms it up. It then transcribes the
 * recording once in a single call and once streamed in half-second blocks, printing text and
 * timings and checking each result against the self-test sentence. The coroutine runs on the
 * engine client's executor, and a blocking future turns its result into the exit code: 0 passed, 1
 * failed a check, 2 the engine or recording could not be used.
 */
#include "app/selftest/self_test.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include "app/selftest/self_test_recording.h"
#include "shared/engine_client.h"
#include "shared/engine_xpc.h"
#include "shared/wav_file.h"
#include "shared/zeroing_samples.h"

namespace quorvel {
namespace {

constexpr std::size_t kBlockSamples = 8000;  // 0.5 s, as the app streams a dictation

std::string timings(const TranscriptResult& r) {
  return fmt::format("{:.2f} s of audio in {:.0f} ms (voice activity {:.0f} ms, features {:.0f} ms, encoder {:.0f} ms, "
                     "decoding {:.0f} ms), {} chunk(s)",
                     r.audioSeconds(), r.totalMs(), r.vadMs(), r.featuresMs(), r.encoderMs(), r.decodeMs(), r.chunks());
}

// A failed call prints its error and counts as a mismatch. A result prints its text and timings
// and returns whether the sentence was heard in it.
bool report(const char* what, const EngineClientResult<TranscriptResult>& result, const SelfTestRecording& recording) {
  if (!result.isOk()) {
    fmt::print("{}: failed: {}\n", what, result.error().description());
    return false;
  }
  const bool matches = recording.heardIn(result.value().text());
  fmt::print("{}: \"{}\"\n  {}\n  {}\n", what, result.value().text(), timings(result.value()),
             matches ? "matches the self-test sentence" : "does NOT match the self-test sentence");
  return matches;
}

// Without a recording (a model set of the user's that brings none) the engine only answers a
// second of silence: that it answers is the check.
asio::awaitable<int> answer(const std::shared_ptr<EngineClient>& engine) {
  // Sends silenceSamples zero samples; only whether the engine answers decides the result.
  const auto result = co_await engine->transcribe(std::vector<float>(SelfTestRecording::silenceSamples, 0.0f));
  if (!result.isOk()) {
    fmt::print("one-shot: failed: {}\nself-test FAILED\n", result.error().description());
    co_return 1;
  }
  fmt::print("one-shot: the engine answered: {}\n"
             "self-test passed: the installed model set brings no check recording, so no text was compared\n",
             timings(result.value()));
  co_return 0;
}

asio::awaitable<int> check(std::shared_ptr<EngineClient> engine, std::optional<SelfTestRecording> given) {
  const auto info = co_await engine->warmUp();
  if (!info.isOk()) {
    fmt::print("engine: failed: {}\n", info.error().description());
    // Exit code 2 marks an engine that could not be warmed up, apart from a transcript that does
    // not match.
    co_return 2;
  }
  fmt::print("engine: {}, {} on {} threads, manifest {}\n  load {:.0f} ms, warm-up {:.0f} ms, footprint {:.1f} MiB\n"
             "  recognition model {}, voice activity {}\n",
             info.value().modelName(), info.value().provider(), info.value().threads(), info.value().manifestVerified() ? "verified" : "not verified",
             info.value().loadMs(), info.value().warmUpMs(), static_cast<double>(info.value().footprintBytes()) / (1024 * 1024),
             info.value().gigaamCommit(), info.value().sileroTag());
  // With no recording, the self-test is only the silence answer.
  if (!given) co_return co_await answer(engine);
  const SelfTestRecording& recording = *given;
  const std::vector<float>& samples = recording.samples;

  const bool oneShot = report("one-shot", co_await engine->transcribe(samples), recording);

  const std::string id = "self-test";
  bool streamed = false;
  // If the stream cannot be opened, streamed stays false and the overall result is FAILED.
  if (const auto opened = co_await engine->beginStream(id); !opened.isOk()) {
    fmt::print("stream: failed: {}\n", opened.error().description());
  } else {
    // Each block carries its start offset. For example, 20000 samples go as 8000 at 0, 8000 at
    // 8000 and 4000 at 16000. The append results are not inspected; only finishStream's result is
    // reported.
    for (std::size_t at = 0; at < samples.size(); at += kBlockSamples) {
      const std::size_t end = std::min(samples.size(), at + kBlockSamples);
      co_await engine->appendStream(id, static_cast<std::int64_t>(at),
                                    ZeroingSamples::copying(std::span(samples).subspan(at, end - at)));
    }
    const auto total = static_cast<std::int64_t>(samples.size());
    // The third argument is 30 plus half the recording's length in seconds: 80000 samples at 16
    // kHz are 5 s, giving 32.5.
    streamed = report("stream", co_await engine->finishStream(id, total, 30.0 + 0.5 * static_cast<double>(total) / WAVFile::sampleRate),
                      recording);
  }
  fmt::print("self-test {}\n", oneShot && streamed ? "passed" : "FAILED");
  co_return oneShot && streamed ? 0 : 1;
}

}  // namespace

// A bundle without a recording is not an error, but a recording that exists and fails to load
// exits with 2. The client is made without automatic reconnection.
int runEngineSelfTest() {
  std::optional<SelfTestRecording> recording;
  if (const auto path = SelfTestRecording::inBundle()) {
    auto loaded = SelfTestRecording::load(*path);
    if (!loaded.isOk()) {
      fmt::print(stderr, "Quorvel --self-test: {}: {}\n", path->string(), loaded.status().message());
      return 2;
    }
    recording = std::move(loaded).value();
  }
  const std::shared_ptr<EngineClient> engine = EngineClient::create(EngineXPC::serviceName(), /*autoReconnect=*/false);
  // The check waits for the engine on the client's own queue, as the app's calls do.
  return asio::co_spawn(engine->executor(), check(engine, std::move(recording)), asio::use_future).get();
}

}  // namespace quorvel
