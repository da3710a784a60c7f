/*
 * Loads and checks the model set, then recognizes speech in a recording. `load` reads the
 * description files, checks the vocabulary against the config and opens five checked sessions.
 * `transcribe` computes voice-activity probabilities and cuts them into speech segments. It then
 * picks one chunk or a planned set, turns the chunks into jobs with join context, decodes each job
 * or reuses a result, and assembles tokens and joined text. Per-call state lives in the
 * voice-activity stream and in the WindowDecoder that each call creates or is given.
 */
#include "core/transcriber.h"

#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "core/join_assembler.h"
#include "core/model_signature.h"
#include "core/silero_vad_stream.h"
#include "core/text_joiner.h"
#include "platform/dispatch/clocks.h"

namespace quorvel {
namespace {

SpeechSegmenter::Parameters segmenterParameters(const ModelConfig::VAD& vad) {
  SpeechSegmenter::Parameters p;
  p.windowSamples = vad.windowSamples;
  p.threshold = vad.threshold;
  p.negThreshold = vad.negThreshold;
  p.minSpeechSamples = vad.minSpeechSamples;
  p.minSilenceSamples = vad.minSilenceSamples;
  p.speechPadSamples = vad.speechPadSamples;
  return p;
}

ChunkPlanner::Parameters plannerParameters(const ModelConfig::Longform& longform) {
  ChunkPlanner::Parameters p;
  p.maxChunkSamples = longform.maxChunkSamples;
  p.padSamples = longform.padSamples;
  p.minSamples = longform.minSamples;
  p.newChunkThresholdSamples = longform.newChunkThresholdSamples;
  return p;
}

// Creates the session of `file` and checks its inputs and outputs against `signature`.
EngineResult<OnnxSession> openSession(const std::string& directory, const std::string& file,
                                      const SessionSettings& settings, std::optional<std::int64_t> threads,
                                      bool memoryMappedWeights, bool shrinkArenaAfterRun,
                                      const ModelSignature& signature) {
  // Any failure to create or check the session ends the load with that error.
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(
      OnnxSession session,
      OnnxSession::create(directory + "/" + file, settings, threads, memoryMappedWeights, shrinkArenaAfterRun));
  QUORVEL_ENGINE_RETURN_IF_ERROR(session.check(signature));
  return session;
}

}  // namespace

Transcriber::Transcriber(ModelConfig config, Tokenizer tokenizer, ModelManifest manifest, OnnxSession features,
                         OnnxSession encoder, OnnxSession decoder, OnnxSession joint, OnnxSession vadSession)
    : config_(std::move(config)),
      tokenizer_(std::move(tokenizer)),
      manifest_(std::move(manifest)),
      features_(std::move(features)),
      encoder_(std::move(encoder)),
      decoder_(std::move(decoder)),
      joint_(std::move(joint)),
      vadSession_(std::move(vadSession)),
      segmenter_{segmenterParameters(config_.vad)},
      planner_{plannerParameters(config_.longform)} {}

EngineResult<std::shared_ptr<const Transcriber>> Transcriber::load(const std::string& modelsDirectory,
                                                                   const SessionSettings& settings,
                                                                   bool verifyManifest) {
  // Timed from before the manifest is read, so loadMs covers file checks and every session.
  const std::uint64_t start = uptimeNanoseconds();
  const std::string& dir = modelsDirectory;
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(ModelManifest manifest, ModelManifest::load(dir + "/MANIFEST.json"));
  // Verification runs before the other description files and sessions are loaded, so a directory
  // that fails verification fails early.
  if (verifyManifest) QUORVEL_ENGINE_RETURN_IF_ERROR(manifest.verify(dir));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(ModelConfig config, ModelConfig::load(dir + "/model.json"));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(Tokenizer tokenizer, Tokenizer::load(dir + "/vocab.json"));
  // The blank id must equal the vocabulary size, one past the last piece, so that
  // Tokenizer::decode skips it as out of range; either mismatch fails here.
  if (tokenizer.count() != config.vocabSize || tokenizer.count() != config.blankId) {
    return EngineError::invalidModelFile("vocab.json",
                                         fmt::format("vocabulary size {} != {}", tokenizer.count(), config.vocabSize));
  }

  // The arguments after `settings` are the thread count, memory-mapped weights and arena shrinking
  // after each run. Only the encoder leaves its thread count unset and maps its weights; the
  // decoder, joint and voice-activity sessions do not shrink their arenas.
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(
      OnnxSession features,
      openSession(dir, "features.onnx", settings, 1, false, true, ModelSignature::features(config)));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(
      OnnxSession encoder,
      openSession(dir, "encoder.onnx", settings, std::nullopt, true, true, ModelSignature::encoder(config)));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(
      OnnxSession decoder,
      openSession(dir, "decoder.onnx", settings, 1, false, false, ModelSignature::decoder(config)));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(
      OnnxSession joint, openSession(dir, "joint.onnx", settings, 1, false, false, ModelSignature::joint(config)));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(OnnxSession vad, openSession(dir, "silero_vad.onnx", settings, 1, false,
                                                               false, ModelSignature::voiceActivity(config)));

  // Built with `new` because the constructor is private and make_shared cannot reach it; the load
  // info is set before the pointer becomes const.
  std::shared_ptr<Transcriber> transcriber(new Transcriber(std::move(config), std::move(tokenizer), std::move(manifest),
                                                           std::move(features), std::move(encoder), std::move(decoder),
                                                           std::move(joint), std::move(vad)));
  transcriber->loadInfo_ = {uptimeMillisecondsSince(start), verifyManifest, settings};
  return std::shared_ptr<const Transcriber>(std::move(transcriber));
}

EngineResult<std::unique_ptr<WindowDecoder>> Transcriber::makeWindowDecoder() const {
  // Each call builds a new decoder over the four decoding sessions, owned by the caller.
  return WindowDecoder::create(config_, features_, encoder_, decoder_, joint_);
}

EngineResult<PieceResult> Transcriber::run(const PieceJob& job, std::span<const float> window) const {
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(auto decoder, makeWindowDecoder());
  return decoder->run(job, window);
}

EngineResult<Transcription> Transcriber::transcribe(std::span<const float> samples, double joinContextSeconds) const {
  const std::uint64_t start = uptimeNanoseconds();
  // Voice activity runs first and is timed on its own; that time is passed down as vadMs.
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(const std::vector<float> probabilities, vadProbabilities(samples));
  const double vadMs = uptimeMillisecondsSince(start);
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(
      Transcription result,
      transcribe(samples, probabilities, vadMs, {}, contextSamples(config_.sampleRate, joinContextSeconds)));
  // Overwritten with the time since this call began, which already includes voice activity.
  result.totalMs = uptimeMillisecondsSince(start);
  return result;
}

EngineResult<Transcription> Transcriber::transcribe(std::span<const float> samples,
                                                    std::span<const float> probabilities, double vadMs,
                                                    const PieceReuse& reuse, std::int64_t context) const {
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(auto decoder, makeWindowDecoder());
  return transcribe(samples, probabilities, vadMs, reuse, context, *decoder);
}

EngineResult<Transcription> Transcriber::transcribe(std::span<const float> samples,
                                                    std::span<const float> probabilities, double vadMs,
                                                    const PieceReuse& reuse, std::int64_t context,
                                                    PieceDecoder& decoder) const {
  const std::uint64_t start = uptimeNanoseconds();
  const auto n = static_cast<std::int64_t>(samples.size());
  const std::vector<SampleRange> segments = segmenter_.segments(probabilities, n);
  std::int64_t speech = 0;
  for (const SampleRange& s : segments) speech += s.length();

  Transcription out;
  out.audioSeconds = static_cast<double>(n) / static_cast<double>(config_.sampleRate);
  out.vadMs = vadMs;
  // Too little speech inside the segments returns before any chunk is planned or decoded; totalMs
  // still adds vadMs, which was spent before this call.
  if (speech < config_.longform.minTotalSpeechSamples) {
    out.mode = Transcription::Mode::noSpeech;
    out.totalMs = uptimeMillisecondsSince(start) + vadMs;
    return out;
  }
  // Recordings up to maxChunkSamples are decoded whole as the single chunk [0, n), and longer ones
  // are split by the planner along the speech segments. With a maximum of 480000, 480000 samples
  // go direct and 480001 are chunked.
  if (n > config_.longform.maxChunkSamples) {
    out.mode = Transcription::Mode::chunked;
    out.chunks = planner_.chunks(segments, n);
  } else {
    out.mode = Transcription::Mode::direct;
    out.chunks = {{0, n}};
  }

  const std::vector<PieceJob> jobs = PieceJob::jobs(out.chunks, n, context);
  std::vector<DecodedPiece> pieces;
  pieces.reserve(jobs.size());
  for (const PieceJob& job : jobs) {
    PieceResult result;
    // A reused result adds its stored timings to the totals, just as a fresh decode does.
    if (const auto found = reuse.find(job); found != reuse.end()) {
      result = found->second;
    } else {
      // The window is cut from the recording by the job's own bounds, so the decoder sees only
      // those samples.
      const auto window = samples.subspan(static_cast<std::size_t>(job.window.lowerBound),
                                          static_cast<std::size_t>(job.window.length()));
      // The first failing job ends the recognition; pieces already decoded are discarded.
      QUORVEL_ENGINE_ASSIGN_OR_RETURN(result, decoder.run(job, window));
    }
    out.featuresMs += result.timings.featuresMs;
    out.encoderMs += result.timings.encoderMs;
    out.decodeMs += result.timings.decodeMs;
    pieces.push_back(std::move(result.piece));
  }

  // Pieces were pushed in job order and the context is the same one used to build the jobs, so
  // both vectors line up entry by entry.
  JoinAssembler::Assembly assembly = JoinAssembler::tokensAndTexts(jobs, pieces, context, tokenizer_);
  out.tokenIds = std::move(assembly.tokenIds);
  out.text = TextJoiner::join(assembly.texts);
  // Adds vadMs, which the caller measured, to this call's own time.
  out.totalMs = uptimeMillisecondsSince(start) + vadMs;
  return out;
}

EngineResult<std::vector<float>> Transcriber::vadProbabilities(std::span<const float> samples) const {
  // A fresh stream for each call, so calls share no voice-activity state; finish follows feed and
  // comes before the probabilities are read.
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(auto vad, SileroVADStream::create(vadSession_, config_));
  QUORVEL_ENGINE_RETURN_IF_ERROR(vad->feed(samples));
  QUORVEL_ENGINE_RETURN_IF_ERROR(vad->finish());
  return vad->probabilities();
}

EngineResult<void> Transcriber::warmUp() const {
  const std::vector<float> silence(static_cast<std::size_t>(config_.sampleRate), 0.0f);
  QUORVEL_ENGINE_RETURN_IF_ERROR(vadProbabilities(silence));
  const std::int64_t n = config_.sampleRate;
  // The job's window covers the whole second, and its last bounds are open on both sides.
  const PieceJob job{{0, n}, {0, n}, {SampleRange::kOpenLower, SampleRange::kOpenUpper}};
  QUORVEL_ENGINE_RETURN_IF_ERROR(run(job, silence));
  return {};
}

std::int64_t Transcriber::contextSamples(std::int64_t sampleRate, double seconds) {
  const double product = static_cast<double>(sampleRate) * seconds;
  if (std::isnan(product) || product <= 0) return 0;
  // 2^63 is the first double past the int64 range.
  if (product >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  // Truncated toward zero: a rate of 16000 and 0.25 s give 4000, and 1.00005 s gives 16000.
  return static_cast<std::int64_t>(product);
}

}  // namespace quorvel
