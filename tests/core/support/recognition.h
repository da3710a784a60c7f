#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/piece_decoder.h"
#include "core/support/tone_audio.h"
#include "core/transcriber.h"

namespace quorvel::test {

// The tone set's spelling of the self-test sentence.
inline const std::vector<std::int64_t> kSelfTestTokens{0, 1, 2, 3, 4, 5, 6, 4, 7, 8, 9, 10, 11};
inline constexpr const char* kSelfTestText =
    "Встреча перенесена на пятницу, 23 октября, в половине одиннадцатого утра.";

// Loads the set in `directory` with one thread per model and no manifest check; throws on failure.
std::shared_ptr<const Transcriber> loadTranscriber(const std::filesystem::path& directory);

// Every decode that went through a CountingDecoder, with the thread it ran on. Thread-safe.
class DecodeLog {
 public:
  void add(const PieceJob& job);
  std::vector<PieceJob> jobs() const;
  // Decodes that ran on the calling thread.
  std::int64_t countOnThisThread() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<PieceJob, std::thread::id>> calls_;
};

// Passes every job to `inner` and logs it first.
class CountingDecoder final : public PieceDecoder {
 public:
  CountingDecoder(std::unique_ptr<PieceDecoder> inner, std::shared_ptr<DecodeLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}
  EngineResult<PieceResult> run(const PieceJob& job, std::span<const float> window) override {
    log_->add(job);
    return inner_->run(job, window);
  }

 private:
  std::unique_ptr<PieceDecoder> inner_;
  std::shared_ptr<DecodeLog> log_;
};

// Decoders for a streaming session (its makeDecoder option) that log into `log`.
std::function<EngineResult<std::unique_ptr<PieceDecoder>>()> countingDecoders(
    std::shared_ptr<const Transcriber> transcriber, std::shared_ptr<DecodeLog> log);

// Phrases of 4 to 8 words (tokens 0 to 10, never one token twice in a row) with pauses of
// 400 to 900 ms and word onsets 4000 to 4800 samples apart, until at least `minSamples`.
ToneAudio randomPhrases(std::uint32_t seed, std::int64_t minSamples);

// Speech without a pause: one burst after the other from onset 0 to onset samples − 2400, onsets
// 4000 to 4800 samples apart and passing through every onset of `anchors` (ascending).
ToneAudio continuousSpeech(std::uint32_t seed, std::int64_t samples, const std::vector<std::int64_t>& anchors = {});

std::vector<std::int64_t> tokensOf(const ToneAudio& audio);

}  // namespace quorvel::test
