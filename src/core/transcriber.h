#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/chunk_planner.h"
#include "core/decoded_piece.h"
#include "core/engine_result.h"
#include "core/model_config.h"
#include "core/model_manifest.h"
#include "core/onnx_session.h"
#include "core/piece_decoder.h"
#include "core/piece_job.h"
#include "core/session_settings.h"
#include "core/speech_segmenter.h"
#include "core/tokenizer.h"
#include "core/transcription.h"
#include "core/window_decoder.h"

namespace quorvel {

// Early results by job, reused by a recognition for every job that equals a key.
using PieceReuse = std::unordered_map<PieceJob, PieceResult>;

// The loaded model set: description files, the five runtime sessions and the segmentation
// parameters. Immutable once made and shared by every thread of the engine; everything a
// decoding call changes is private to that call (or to the caller's WindowDecoder).
class Transcriber {
 public:
  struct LoadInfo {
    double loadMs = 0;  // from the start of loading until the last session existed
    bool manifestVerified = false;
    SessionSettings settings;

    friend bool operator==(const LoadInfo&, const LoadInfo&) = default;
  };

  static constexpr double defaultJoinContextSeconds = 1.0;

  // Reads "MANIFEST.json" (checked against the files when `verifyManifest`), "model.json" and
  // "vocab.json", then creates and checks the five sessions. The encoder runs on
  // `settings.intraOpThreads`; the other models on one thread each.
  static EngineResult<std::shared_ptr<const Transcriber>> load(const std::string& modelsDirectory,
                                                               const SessionSettings& settings, bool verifyManifest);
  Transcriber(const Transcriber&) = delete;
  Transcriber& operator=(const Transcriber&) = delete;

  const ModelConfig& config() const { return config_; }
  const Tokenizer& tokenizer() const { return tokenizer_; }
  const ModelManifest& manifest() const { return manifest_; }
  const LoadInfo& loadInfo() const { return loadInfo_; }
  const OnnxSession& vadSession() const { return vadSession_; }
  // The five sessions: features, encoder, decoder, joint, voice activity.
  std::array<const OnnxSession*, 5> sessions() const {
    return {&features_, &encoder_, &decoder_, &joint_, &vadSession_};
  }
  const SpeechSegmenter& segmenter() const { return segmenter_; }
  const ChunkPlanner& planner() const { return planner_; }

  // Decoding state for windows decoded one after another on one thread; must not outlive this.
  EngineResult<std::unique_ptr<WindowDecoder>> makeWindowDecoder() const;

  // Decodes one job; `window` holds exactly the samples of `job.window`.
  EngineResult<PieceResult> run(const PieceJob& job, std::span<const float> window) const;

  // The one-shot recognition of a whole recording.
  EngineResult<Transcription> transcribe(std::span<const float> samples, double joinContextSeconds) const;
  // Recognition from probabilities already computed: jobs equal to a key of `reuse` take that
  // result instead of being decoded; the others are decoded by `decoder` (a new WindowDecoder
  // when none is given).
  EngineResult<Transcription> transcribe(std::span<const float> samples, std::span<const float> probabilities,
                                         double vadMs, const PieceReuse& reuse, std::int64_t context) const;
  EngineResult<Transcription> transcribe(std::span<const float> samples, std::span<const float> probabilities,
                                         double vadMs, const PieceReuse& reuse, std::int64_t context,
                                         PieceDecoder& decoder) const;

  // One voice-activity probability per window of `samples`, the last window padded with zeros.
  EngineResult<std::vector<float>> vadProbabilities(std::span<const float> samples) const;

  // Runs voice activity and one window decode over a second of silence.
  EngineResult<void> warmUp() const;

  // The join context in samples: sampleRate × seconds truncated; 0 when negative or not finite,
  // and at most the largest int64.
  static std::int64_t contextSamples(std::int64_t sampleRate, double seconds);

 private:
  Transcriber(ModelConfig config, Tokenizer tokenizer, ModelManifest manifest, OnnxSession features,
              OnnxSession encoder, OnnxSession decoder, OnnxSession joint, OnnxSession vadSession);

  ModelConfig config_;
  Tokenizer tokenizer_;
  ModelManifest manifest_;
  LoadInfo loadInfo_;
  OnnxSession features_;
  OnnxSession encoder_;
  OnnxSession decoder_;
  OnnxSession joint_;
  OnnxSession vadSession_;
  SpeechSegmenter segmenter_;
  ChunkPlanner planner_;
};

}  // namespace quorvel
