/*
 * Checks SileroVADStream, which cuts fed samples into 512-sample windows, runs the VAD session on
 * each window with the end of the previous input and a carried state, and collects one probability
 * per window. Probe models echo the context or count windows, which shows how windows are formed
 * whatever the slice sizes. finish() pads the pending tail once. The remaining tests cover a
 * failing model, the wipe on destruction, and the segments SpeechSegmenter finds from the energy
 * stub and from the real model.
 */
#include "core/silero_vad_stream.h"

#include <numeric>

#include <gtest/gtest.h>

#include "core/speech_segmenter.h"
#include "core/support/model_sets.h"
#include "core/support/tone_audio.h"
#include "platform/base/secure_wipe.h"
#include "shared/wav_file.h"

namespace quorvel {
namespace {

ModelConfig toneConfig() { return ModelConfig::load((test::modelSet("tone") / "model.json").string()).value(); }

OnnxSession openVad(const std::string& path) {
  EngineResult<OnnxSession> session = OnnxSession::create(path, SessionSettings{}, std::nullopt, false, false);
  if (!session.isOk()) throw std::runtime_error(session.error().description());
  return std::move(session).value();
}

std::unique_ptr<SileroVADStream> makeStream(const OnnxSession& session, const ModelConfig& config) {
  EngineResult<std::unique_ptr<SileroVADStream>> stream = SileroVADStream::create(session, config);
  if (!stream.isOk()) throw std::runtime_error(stream.error().description());
  return std::move(stream).value();
}

std::vector<float> counting(std::size_t n) {
  std::vector<float> x(n);
  // Each value marks its position, so a probe's output shows which sample reached it.
  std::iota(x.begin(), x.end(), 1.0f);  // x[n] = n + 1
  return x;
}

class VadProbes : public ::testing::Test {
 protected:
  const ModelConfig config_ = toneConfig();
  const OnnxSession contextProbe_ = openVad((test::modelSet("probes") / "context_probe.onnx").string());
  const OnnxSession stateProbe_ = openVad((test::modelSet("probes") / "state_probe.onnx").string());
};

TEST_F(VadProbes, ContextIsTheEndOfThePreviousInput) {
  auto stream = makeStream(contextProbe_, config_);
  const std::vector<float> x = counting(1000);
  ASSERT_TRUE(stream->feed(x).isOk());
  // The probe answers the first input sample: zeros before the first window, then sample 448.
  EXPECT_EQ(stream->probabilities(), std::vector<float>{0.0f});
  ASSERT_TRUE(stream->finish().isOk());  // 488 pending samples and 24 zeros
  EXPECT_EQ(stream->probabilities(), (std::vector<float>{0.0f, 449.0f}));
  ASSERT_TRUE(stream->finish().isOk());
  // A second finish() has nothing pending and adds no window. samplesSeen counts fed samples, not
  // the padding.
  EXPECT_EQ(stream->probabilities().size(), 2u);
  EXPECT_EQ(stream->samplesSeen(), 1000);
}

TEST_F(VadProbes, SlicesOfAnySizeGiveTheSameWindows) {
  auto whole = makeStream(contextProbe_, config_);
  auto pieces = makeStream(contextProbe_, config_);
  const std::vector<float> x = counting(2100);
  ASSERT_TRUE(whole->feed(x).isOk());
  // Feeding 7 samples at a time crosses window edges at odd points, and the last slice holds the
  // 2100 % 7 = 0 remainder, so it is a full 7.
  for (std::size_t at = 0; at < x.size(); at += 7) {
    ASSERT_TRUE(pieces->feed(std::span(x).subspan(at, std::min<std::size_t>(7, x.size() - at))).isOk());
  }
  // 2100 samples fill four windows. Each window after the first sees sample 448, 960 or 1472,
  // counting from zero, so the values are one more.
  EXPECT_EQ(whole->probabilities(), (std::vector<float>{0.0f, 449.0f, 961.0f, 1473.0f}));
  EXPECT_EQ(pieces->probabilities(), whole->probabilities());
}

TEST_F(VadProbes, StateIsCarriedFromWindowToWindow) {
  auto stream = makeStream(stateProbe_, config_);
  // The state probe outputs how many windows came before, so the values 0, 1, 2, 3 show its state
  // passing forward.
  ASSERT_TRUE(stream->feed(std::vector<float>(512 * 4, 0.25f)).isOk());
  EXPECT_EQ(stream->probabilities(), (std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f}));
}

TEST_F(VadProbes, DestructionWipesTheInputAndThePendingWindow) {
  std::vector<std::size_t> wiped;
  // The observer records only sizes. It is cleared before the expectation so later tests are not
  // observed.
  setSecureWipeObserverForTesting([&](const void*, std::size_t size) { wiped.push_back(size); });
  {
    auto stream = makeStream(contextProbe_, config_);
    ASSERT_TRUE(stream->feed(counting(700)).isOk());
  }
  setSecureWipeObserverForTesting(nullptr);
  // Two wipes: a 576-float buffer, which is 64 context samples plus a 512-sample window, and then
  // the 512-float pending window.
  EXPECT_EQ(wiped, (std::vector<std::size_t>{576 * sizeof(float), 512 * sizeof(float)}));
}

TEST(SileroVADStream, FailedWindowAddsNothingAndDropsTheRestOfTheSlice) {
  const ModelConfig config = toneConfig();
  const OnnxSession failing = openVad((test::modelSet("fail-vad") / "silero_vad.onnx").string());
  auto stream = makeStream(failing, config);
  std::vector<float> samples(512 * 3, 0.0f);
  // The first window succeeds, the second fails, and the third is never run even though all 1536
  // samples count as seen.
  samples[512] = 7.0f;  // the second window fails
  EngineResult<void> fed = stream->feed(samples);
  ASSERT_FALSE(fed.isOk());
  EXPECT_EQ(fed.error().description().rfind("ONNX Runtime: silero_vad.onnx: ", 0), 0u) << fed.error().description();
  EXPECT_EQ(stream->probabilities().size(), 1u);
  EXPECT_EQ(stream->samplesSeen(), 512 * 3);
  ASSERT_TRUE(stream->feed(std::vector<float>(512, 0.0f)).isOk());
  EXPECT_EQ(stream->probabilities().size(), 2u);
  // The unrun third window was dropped with its slice, so nothing is left for finish() to pad.
  ASSERT_TRUE(stream->finish().isOk());  // nothing pending
  EXPECT_EQ(stream->probabilities().size(), 2u);
}

TEST(SileroVADStream, EnergyDetectorFindsTonePhrases) {
  const ModelConfig config = toneConfig();
  const OnnxSession vad = openVad((test::modelSet("tone") / "silero_vad.onnx").string());
  const test::ToneAudio audio = test::phraseAudio({{0, 1, 2}, {3, 4, 5, 6}, {7, 8}});
  auto stream = makeStream(vad, config);
  ASSERT_TRUE(stream->feed(audio.samples).isOk());
  ASSERT_TRUE(stream->finish().isOk());
  // The segmenter takes its window size and thresholds from the same config the stream used.
  const SpeechSegmenter segmenter{{config.vad.windowSamples, config.vad.threshold, config.vad.negThreshold,
                                   config.vad.minSpeechSamples, config.vad.minSilenceSamples,
                                   config.vad.speechPadSamples}};
  const auto segments = segmenter.segments(stream->probabilities(), static_cast<std::int64_t>(audio.samples.size()));
  ASSERT_EQ(segments.size(), 3u);
  const std::size_t firstOfPhrase[] = {0, 3, 7};
  const std::size_t lastOfPhrase[] = {2, 6, 8};
  for (std::size_t k = 0; k < 3; ++k) {
    // Each segment must cover its phrase, from the first burst's onset to the end of the last
    // burst.
    EXPECT_LE(segments[k].lowerBound, audio.onsets[firstOfPhrase[k]].onset);
    EXPECT_GE(segments[k].upperBound, audio.onsets[lastOfPhrase[k]].onset + test::kBurstSamples);
  }
}

// The real model on speech: three spoken sentences with 1.2 s pauses between them.
TEST(SileroVADStream, RealModelSegmentsSpeechAtItsPauses) {
  const ModelConfig config = toneConfig();
  const OnnxSession silero = openVad(QUORVEL_SILERO_MODEL);
  Result<std::vector<float>> speech = WAVFile::readSamples(QUORVEL_SPEECH_WAV);
  ASSERT_TRUE(speech.isOk()) << speech.status().toString();
  auto stream = makeStream(silero, config);
  ASSERT_TRUE(stream->feed(*speech).isOk());
  ASSERT_TRUE(stream->finish().isOk());
  const std::int64_t n = static_cast<std::int64_t>(speech->size());
  // One probability per window, with the final partial window padded, which gives ceil(n / 512).
  EXPECT_EQ(stream->probabilities().size(), static_cast<std::size_t>((n + 511) / 512));

  const SpeechSegmenter segmenter{{config.vad.windowSamples, config.vad.threshold, config.vad.negThreshold,
                                   config.vad.minSpeechSamples, config.vad.minSilenceSamples,
                                   config.vad.speechPadSamples}};
  // lastOpen false means the recording does not end inside speech.
  const auto found = segmenter.segmentsWithOpenFlag(stream->probabilities(), n);
  ASSERT_EQ(found.segments.size(), 3u);
  EXPECT_FALSE(found.lastOpen);
  // The half second of padding before and after the speech stays outside.
  EXPECT_GT(found.segments.front().lowerBound, 4000);
  EXPECT_LT(found.segments.back().upperBound, n - 4000);
  // Each cut lies in a pause: a quarter second around the middle of every gap is silent.
  for (std::size_t k = 0; k + 1 < found.segments.size(); ++k) {
    const std::int64_t from = found.segments[k].upperBound;
    const std::int64_t to = found.segments[k + 1].lowerBound;
    // Pauses must be over 8000 samples wide, so the quarter second sampled next stays inside the
    // gap.
    EXPECT_GT(to - from, 8000) << k;
    const std::int64_t middle = (from + to) / 2;
    float loudest = 0;
    // 2000 samples either side of the gap's middle.
    for (std::int64_t i = middle - 2000; i < middle + 2000; ++i)
      loudest = std::max(loudest, std::abs((*speech)[static_cast<std::size_t>(i)]));
    EXPECT_LT(loudest, 0.01f) << k;
  }
}

}  // namespace
}  // namespace quorvel
