/*
 * A gtest fixture that runs an EngineService over a private copy of a generated model set in a
 * temporary folder, with a clock that stands still, a counter in place of heap trimming and an
 * optional stream decoder. Each request helper builds a reply with capture(), which holds a
 * promise, calls the matching service method and blocks on the future until the service answers.
 * valueOrFailure then turns the reply's optional value and optional error into an Outcome. SetUp
 * installs a log sink that keeps "engine" records under a mutex, and logged() reads them back by
 * level. A test must call start() before any request.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/engine_service.h"
#include "platform/dispatch/manual_clock.h"
#include "platform/log/logger.h"
#include "shared/engine_info.h"
#include "shared/pcm_samples.h"
#include "shared/transcript_result.h"
#include "shared/wav_file.h"
#include "support/temp_dir.h"

namespace quorvel::test {

// An engine error as the client sees it.
struct Failure {
  // Compared together with message by the defaulted ==, so an expected Failure must match the code
  // and the text exactly.
  std::int64_t code = 0;
  std::string message;
  friend bool operator==(const Failure&, const Failure&) = default;
};

// gtest calls PrintTo to show a Failure in assertion messages, instead of dumping its bytes.
inline void PrintTo(const Failure& f, std::ostream* os) { *os << "code " << f.code << ": " << f.message; }

// Either the value a reply carried or the error it carried, in a form EXPECT_EQ can compare.
template <typename T>
using Outcome = std::variant<T, Failure>;

inline Failure failureOf(const ipc::Error& error) { return {error.code(), error.localizedDescription()}; }

// Drives an EngineService the way its connections do, waiting for each reply. The models are a
// private copy of a generated set, so a test may break them.
class EngineServiceTest : public ::testing::Test {
 public:
  // The shared generated set; start() copies it before use, and loadFailureOf only reads it.
  static std::filesystem::path modelSet(const std::string& name) {
    return std::filesystem::path(QUORVEL_MODEL_SETS_DIR) / name;
  }
  // On a read error this records a non-fatal failure and returns no samples, so the calling test
  // still runs to its own checks.
  static std::vector<float> selfTestSamples() {
    auto samples = WAVFile::readSamples(std::filesystem::path(QUORVEL_MODEL_SETS_DIR) / "audio" / "self_test.wav");
    EXPECT_TRUE(samples.isOk()) << samples.status().toString();
    return samples.isOk() ? *samples : std::vector<float>{};
  }
  // The text the self-test recording must transcribe to.
  static constexpr const char* kSentence =
      "Встреча перенесена на пятницу, 23 октября, в половине одиннадцатого утра.";

  // Log records can come from the service's threads while the test reads them, so the sink and
  // logged() both take logMutex_.
  void SetUp() override {
    {
      const std::lock_guard lock(logMutex_);
      log_.clear();
    }
    Logger::setSinkForTesting([this](const LogRecord& record) {
      const std::lock_guard lock(logMutex_);
      if (record.category == "engine") log_.push_back(record);
    });
  }
  // The service is destroyed while the sink is still installed, so anything it logs on shutdown
  // still lands in this fixture's sink.
  void TearDown() override {
    service_.reset();
    Logger::setSinkForTesting({});
  }

  // A service over a copy of model set `name` (none: no models folder at all).
  void start(const std::optional<std::string>& name = "tone", std::int64_t maxAudioSamples = 28'816'000) {
    EngineService::Options options;
    if (name) {
      models_ = temp_ / "models";
      std::filesystem::copy(modelSet(*name), models_, std::filesystem::copy_options::recursive);
      options.modelsDirectory = models_;
    }
    options.maxAudioSamples = maxAudioSamples;
    options.clock = &clock_;
    // Counts the trims instead of performing them, so tests can read how many were asked for.
    options.trimHeap = [this] { ++trims_; };
    // Copied here, so a test must set streamDecoder_ before calling start().
    options.streamDecoder = streamDecoder_;
    service_ = std::make_unique<EngineService>(std::move(options));
  }

  // The reply carries an optional value and an optional error; done.get() waits until the service
  // has called it.
  Outcome<EngineInfo> warmUp() {
    auto [reply, done] = capture<std::optional<EngineInfo>, std::optional<ipc::Error>>();
    service_->warmUpWithReply(std::move(reply));
    return valueOrFailure(done.get());
  }
  Outcome<TranscriptResult> transcribe(Data pcm) {
    auto [reply, done] = capture<std::optional<TranscriptResult>, std::optional<ipc::Error>>();
    service_->transcribeWithPcm(std::move(pcm), std::move(reply));
    return valueOrFailure(done.get());
  }
  Outcome<TranscriptResult> transcribe(std::span<const float> samples) { return transcribe(pcmData(samples)); }
  // The reply carries only an optional error, so nullopt means the stream began.
  std::optional<Failure> begin(const std::string& id) {
    auto [reply, done] = capture<std::optional<ipc::Error>>();
    service_->beginStreamWithId(id, std::move(reply));
    const auto error = std::get<0>(done.get());
    return error ? std::optional(failureOf(*error)) : std::nullopt;
  }
  // append has no reply and returns before the service has handled the data; a later call that
  // waits, such as sync(), orders the test after it.
  void append(const std::string& id, std::int64_t offset, Data pcm) {
    service_->appendStreamWithId(id, offset, std::move(pcm));
  }
  void append(const std::string& id, std::int64_t offset, std::span<const float> samples) {
    append(id, offset, pcmData(samples));
  }
  // Appends `samples` in blocks of `block`, from offset 0.
  void stream(const std::string& id, std::span<const float> samples, std::size_t block) {
    // The last block may be short: 10 samples in blocks of 4 go out at offsets 0, 4 and 8 with 4,
    // 4 and 2 samples.
    for (std::size_t at = 0; at < samples.size(); at += block) {
      append(id, static_cast<std::int64_t>(at), samples.subspan(at, std::min(block, samples.size() - at)));
    }
  }
  Outcome<TranscriptResult> finish(const std::string& id, std::int64_t totalSamples) {
    auto [reply, done] = capture<std::optional<TranscriptResult>, std::optional<ipc::Error>>();
    service_->finishStreamWithId(id, totalSamples, std::move(reply));
    return valueOrFailure(done.get());
  }
  Outcome<std::string> progress(const std::string& id) {
    auto [reply, done] = capture<std::optional<std::string>, std::optional<ipc::Error>>();
    service_->streamProgressWithId(id, std::move(reply));
    return valueOrFailure(done.get());
  }
  void cancel(const std::string& id) { service_->cancelStreamWithId(id); }
  // Returns once everything sent before has been handled: the work queue is serial.
  void sync() { (void)progress("\x01sync"); }

  // Messages of the "engine" log so far, at `level`.
  std::vector<std::string> logged(LogLevel level) {
    const std::lock_guard lock(logMutex_);
    // Messages are copied out under the lock, so the caller can use them while the service goes on
    // logging.
    std::vector<std::string> lines;
    for (const LogRecord& r : log_) {
      if (r.level == level) lines.push_back(r.message);
    }
    return lines;
  }

  // The streams' decoders, when a test sets it before start().
  std::function<EngineResult<std::unique_ptr<PieceDecoder>>(std::shared_ptr<const Transcriber>)> streamDecoder_;
  // Starts at a fixed value and stands still, so any duration the service measures with it comes
  // out as 0 ms.
  ManualClock clock_{1'000'000'000};
  // Atomic because the service may call trimHeap off the test's thread.
  std::atomic<int> trims_{0};  // heap trims the service asked for
  TempDir temp_;
  std::filesystem::path models_;
  std::unique_ptr<EngineService> service_;

  // A reply and the future of its arguments.
  template <typename... Ts>
  static std::pair<ipc::Reply<Ts...>, std::future<std::tuple<Ts...>>> capture() {
    // The promise sits behind a shared_ptr because std::promise is move-only and the lambda that
    // captures it must stay copyable. A second call of the reply would make set_value throw
    // std::future_error.
    auto promise = std::make_shared<std::promise<std::tuple<Ts...>>>();
    auto future = promise->get_future();
    ipc::Reply<Ts...> reply([promise](Ts... args) { promise->set_value(std::make_tuple(std::move(args)...)); });
    return {std::move(reply), std::move(future)};
  }
 private:
  template <typename T>
  static Outcome<T> valueOrFailure(std::tuple<std::optional<T>, std::optional<ipc::Error>> reply) {
    // If both value and error were set, the error wins.
    auto& [value, error] = reply;
    EXPECT_NE(value.has_value(), error.has_value()) << "exactly one of value and error";
    if (error) return failureOf(*error);
    return std::move(*value);
  }

  // Guards log_ between the sink and logged().
  std::mutex logMutex_;
  std::vector<LogRecord> log_;
};

}  // namespace quorvel::test
