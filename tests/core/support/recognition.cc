/*
 * Supports recognition tests. It loads transcribers from model directories and logs each decode
 * job with its thread through counting decoders. It also builds synthetic tone audio.
 * randomPhrases and continuousSpeech choose word tokens and onset positions, then addBurst writes
 * one burst per onset into zeroed samples.
 */
#include "core/support/recognition.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace quorvel::test {
namespace {

// A word token other than `previous`.
std::int64_t nextToken(std::mt19937& random, std::int64_t previous) {
  // Tokens range from 0 to 10 inclusive. Redrawing until the token differs from previous means no
  // two neighbouring words share a token, and -1 never matches.
  std::uniform_int_distribution<std::int64_t> word(0, 10);
  std::int64_t token = word(random);
  while (token == previous) token = word(random);
  return token;
}

}  // namespace

std::shared_ptr<const Transcriber> loadTranscriber(const std::filesystem::path& directory) {
  // A failed load throws its description, so tests can treat the result as always loaded.
  auto loaded = Transcriber::load(directory.string(), SessionSettings{}, false);
  if (!loaded.isOk()) throw std::runtime_error(loaded.error().description());
  return std::move(loaded).value();
}

void DecodeLog::add(const PieceJob& job) {
  std::lock_guard lock(mutex_);
  // The thread id is stored so countOnThisThread can count only the decodes run by the calling
  // thread.
  calls_.emplace_back(job, std::this_thread::get_id());
}

std::vector<PieceJob> DecodeLog::jobs() const {
  std::lock_guard lock(mutex_);
  std::vector<PieceJob> out;
  for (const auto& call : calls_) out.push_back(call.first);
  return out;
}

std::int64_t DecodeLog::countOnThisThread() const {
  std::lock_guard lock(mutex_);
  std::int64_t n = 0;
  for (const auto& call : calls_) n += call.second == std::this_thread::get_id() ? 1 : 0;
  return n;
}

// Every call makes a fresh window decoder wrapped for counting, and all of them share one log. A
// failure to make the decoder is returned unchanged.
std::function<EngineResult<std::unique_ptr<PieceDecoder>>()> countingDecoders(
    std::shared_ptr<const Transcriber> transcriber, std::shared_ptr<DecodeLog> log) {
  return [transcriber, log]() -> EngineResult<std::unique_ptr<PieceDecoder>> {
    QUORVEL_ENGINE_ASSIGN_OR_RETURN(auto decoder, transcriber->makeWindowDecoder());
    return std::unique_ptr<PieceDecoder>(std::make_unique<CountingDecoder>(std::move(decoder), log));
  };
}

ToneAudio randomPhrases(std::uint32_t seed, std::int64_t minSamples) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> words(4, 8);
  std::uniform_int_distribution<std::int64_t> step(4000, 4800);
  std::uniform_int_distribution<std::int64_t> pause(6400, 14400);
  ToneAudio audio;
  // The first onset is at 4000, and onsets inside a phrase are 4000 to 4800 apart. After a
  // phrase's last word comes kBurstSamples plus a 6400 to 14400 pause.
  std::int64_t position = 4000;
  std::int64_t previous = -1;
  // Checked only between phrases, so the audio ends with a pause and is at least minSamples long.
  while (position < minSamples) {
    const std::int64_t count = words(random);
    for (std::int64_t i = 0; i < count; ++i) {
      previous = nextToken(random, previous);
      audio.onsets.push_back({previous, position});
      position += i + 1 < count ? step(random) : kBurstSamples + pause(random);
    }
  }
  audio.samples.assign(static_cast<std::size_t>(position), 0.0f);
  for (const ToneOnset& o : audio.onsets) addBurst(audio.samples, o.token, o.onset);
  return audio;
}

ToneAudio continuousSpeech(std::uint32_t seed, std::int64_t samples, const std::vector<std::int64_t>& anchors) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> jitter(-150, 150);
  std::vector<std::int64_t> stops = anchors;
  // The last onset is at samples - kBurstSamples, so the final burst ends at the last sample.
  stops.push_back(samples - kBurstSamples);
  std::vector<std::int64_t> onsets{0};
  for (const std::int64_t stop : stops) {
    // Even steps of about 4400 to the next stop, jittered in pairs so that the stop is met.
    const std::int64_t from = onsets.back();
    // Example: from 0 to a stop at 13200, steps = 15400 / 4400 = 3, so the even points are 4400,
    // 8800 and 13200.
    const std::int64_t steps = std::max<std::int64_t>(1, (stop - from + 2200) / 4400);
    for (std::int64_t i = 1; i <= steps; ++i) {
      const std::int64_t even = from + (stop - from) * i / steps;
      // Only odd steps before the last are moved by up to ±150. Their neighbours stay on the even
      // grid, so every stop is met exactly.
      const std::int64_t d = (i % 2 == 1 && i < steps) ? jitter(random) : 0;
      onsets.push_back(even + d);
    }
  }
  ToneAudio audio;
  std::int64_t previous = -1;
  for (std::size_t i = 0; i < onsets.size(); ++i) {
    // Any gap outside 4000 to 4800 throws, for example when two anchors are closer than 4000.
    if (i > 0 && (onsets[i] - onsets[i - 1] < 4000 || onsets[i] - onsets[i - 1] > 4800)) {
      throw std::logic_error("continuousSpeech: anchors too close or too far apart");
    }
    previous = nextToken(random, previous);
    audio.onsets.push_back({previous, onsets[i]});
  }
  audio.samples.assign(static_cast<std::size_t>(samples), 0.0f);
  for (const ToneOnset& o : audio.onsets) addBurst(audio.samples, o.token, o.onset);
  return audio;
}

std::vector<std::int64_t> tokensOf(const ToneAudio& audio) {
  std::vector<std::int64_t> out;
  for (const ToneOnset& o : audio.onsets) out.push_back(o.token);
  return out;
}

}  // namespace quorvel::test
