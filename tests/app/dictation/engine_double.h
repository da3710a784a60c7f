#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/dictation/engine.h"
#include "app/support/scheduler.h"

namespace quorvel::test {

// The engine at the level of its protocol: it keeps every stream's samples, checks what a real
// engine relies on (appends only to an open stream, the first at offset 0 and each where the
// last ended, a finish whose total is what was appended), and answers after scripted delays on
// the test's scheduler. `kill()` plays an engine that dies: the streams are gone, appends are
// dropped as the client drops them while it reconnects, and the next one-shot call succeeds
// after the client's reconnect.
class EngineDouble final : public Engine {
 public:
  struct Stream {
    std::vector<float> samples;
    bool open = true;
  };

  explicit EngineDouble(Scheduler& scheduler) : scheduler_(scheduler) {}

  Task<EngineClientResult<Ack>> beginStream(std::string id) override {
    calls.push_back("begin");
    co_await sleepThrough(scheduler_, beginSeconds);
    if (beginError) co_return *beginError;
    if (streams.contains(id)) violations.push_back("stream " + id + " opened twice");
    streams[id] = Stream{};
    co_return Ack{};
  }

  Task<> appendStream(std::string id, std::int64_t offset, std::shared_ptr<const ZeroingSamples> samples) override {
    if (samples->count() == 0) co_return;  // the client sends nothing
    calls.push_back(fmt::format("append {} {}", offset, samples->count()));
    const auto found = streams.find(id);
    if (found == streams.end() || !found->second.open) {
      if (!lost.contains(id)) violations.push_back(fmt::format("append at {} to a stream that is not open", offset));
      co_return;
    }
    auto& stream = found->second;
    const auto expected = static_cast<std::int64_t>(stream.samples.size());
    if (offset != expected) violations.push_back(fmt::format("append at {}, expected {}", offset, expected));
    stream.samples.insert(stream.samples.end(), samples->samples().begin(), samples->samples().end());
    co_return;
  }

  Task<EngineClientResult<TranscriptResult>> finishStream(std::string id, std::int64_t totalSamples,
                                                          double timeoutSeconds) override {
    calls.push_back(fmt::format("finish {} {}", totalSamples, timeoutSeconds));
    finishTimeouts.push_back(timeoutSeconds);
    if (lost.contains(id)) {
      co_await sleepThrough(scheduler_, finishSeconds);
      co_return EngineClientError::connection("the connection was interrupted");
    }
    const auto found = streams.find(id);
    if (found == streams.end() || !found->second.open) {
      violations.push_back("finish of a stream that is not open");
      co_return EngineClientError::engine(3, "no such stream");
    }
    found->second.open = false;
    const auto appended = static_cast<std::int64_t>(found->second.samples.size());
    if (finishHangs) {
      co_await sleepThrough(scheduler_, timeoutSeconds);
      co_return EngineClientError::connection(
          fmt::format("the engine did not answer within {} s", static_cast<std::int64_t>(timeoutSeconds)));
    }
    co_await sleepThrough(scheduler_, finishSeconds);
    if (finishError) co_return *finishError;
    if (totalSamples != appended) violations.push_back(fmt::format("finish with {} samples, {} appended", totalSamples, appended));
    co_return result(totalSamples);
  }

  Task<EngineClientResult<std::string>> streamProgress(std::string id) override {
    calls.push_back("progress");
    co_await sleepThrough(scheduler_, progressSeconds);
    if (progressError) co_return *progressError;
    if (!streams.contains(id)) co_return EngineClientError::engine(3, "no such stream");
    if (progress.empty()) co_return std::string();
    const std::string committed = progress.front();
    if (progress.size() > 1) progress.erase(progress.begin());
    co_return committed;
  }

  void cancelStream(std::string id) override {
    calls.push_back("cancel");
    if (auto found = streams.find(id); found != streams.end()) found->second.open = false;
  }

  Task<EngineClientResult<TranscriptResult>> transcribe(std::span<const float> samples) override {
    const auto count = static_cast<std::int64_t>(samples.size());
    calls.push_back(fmt::format("transcribe {}", count));
    oneShots.emplace_back(samples.begin(), samples.end());
    co_await sleepThrough(scheduler_, transcribeSeconds);
    if (transcribeError) co_return *transcribeError;
    co_return result(count);
  }

  // The engine process dies: its streams are gone.
  void kill() {
    for (auto& [id, stream] : streams) {
      if (stream.open) lost.emplace(id, true);
      stream.open = false;
    }
  }

  // The only stream, for tests that record one dictation.
  const Stream& onlyStream() const { return streams.begin()->second; }

  // Scripts.
  double beginSeconds = 0.05;
  std::optional<EngineClientError> beginError;
  double finishSeconds = 0.1;
  std::optional<EngineClientError> finishError;
  bool finishHangs = false;
  double transcribeSeconds = 0.2;
  std::optional<EngineClientError> transcribeError;
  double progressSeconds = 0.05;
  std::optional<EngineClientError> progressError;
  std::vector<std::string> progress;  // committed texts in turn; the last one stays
  std::vector<std::string> texts = {"hello world"};  // one per result, the last one stays
  std::function<std::string(std::int64_t samples)> decode;  // when set, instead of `texts`

  // Records.
  std::vector<std::string> calls;
  std::vector<std::string> violations;
  std::map<std::string, Stream> streams;
  std::map<std::string, bool> lost;
  std::vector<std::vector<float>> oneShots;
  std::vector<double> finishTimeouts;

 private:
  TranscriptResult result(std::int64_t samples) {
    const std::string text = decode ? decode(samples) : texts.front();
    if (!decode && texts.size() > 1) texts.erase(texts.begin());
    return TranscriptResult(text, static_cast<double>(samples) / 16000, 1, 2, 3, 4, 40, 1);
  }

  Scheduler& scheduler_;
};

}  // namespace quorvel::test
