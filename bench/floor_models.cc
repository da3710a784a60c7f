/*
 * Runs a model set's five ONNX sessions directly, each built from the core's session plan, to
 * measure what the models alone cost. Impl owns the sessions and the greedy-loop buffers, with
 * decoder and joint tensors bound over those buffers once at construction. decodeWindow runs
 * features and then the encoder, keeps a copy of the encoder output in Impl and runs the greedy
 * loop on it. decodeLastEncoded reruns only that loop, so it needs a decodeWindow first.
 * voiceActivity is independent, and runtime exceptions leave every entry point as
 * std::runtime_error.
 */
#include "bench/floor_models.h"

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "bench/stopwatch.h"
#include "core/onnx_session.h"
#include "core/ort_environment.h"

namespace quorvel::bench {

namespace {

template <typename T>
T unwrap(EngineResult<T> result) {
  // Turns a core error into an exception, so a bad model description fails load the same way a
  // runtime failure does.
  if (!result.isOk()) throw std::runtime_error(result.error().description());
  return std::move(result).value();
}

// A runtime session built from the core's plan for that model, so the floor runs with exactly
// the options the recognition path uses.
struct PlannedSession {
  // Starts empty; the real session is assigned in the constructor once the options are built.
  Ort::Session session{nullptr};
  Ort::RunOptions runOptions;

  PlannedSession(const std::string& path, const SessionPlan& plan) {
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(plan.intraOpThreads);
    options.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
    options.SetLogSeverityLevel(ORT_LOGGING_LEVEL_ERROR);
    for (const auto& [key, value] : plan.configEntries) options.AddConfigEntry(key.c_str(), value.c_str());
    const OrtEnvironment& environment = OrtEnvironment::shared();
    // Sessions need the process-wide runtime environment; without it, that environment's recorded
    // error is reported.
    if (environment.env == nullptr) throw std::runtime_error("no runtime environment: " + environment.error);
    session = Ort::Session(*environment.env, path.c_str(), options);
    for (const auto& [key, value] : plan.runConfigEntries) runOptions.AddConfigEntry(key.c_str(), value.c_str());
  }
};

template <typename T>
Ort::Value tensorOver(std::vector<T>& data, const std::vector<std::int64_t>& shape) {
  static const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
  return Ort::Value::CreateTensor<T>(memory, data.data(), data.size(), shape.data(), shape.size());
}

}  // namespace

struct FloorModels::Impl {
  ModelConfig config;
  PlannedSession features;
  PlannedSession encoder;
  PlannedSession decoder;
  PlannedSession joint;
  PlannedSession vad;

  // Greedy loop state, made once.
  std::vector<std::int64_t> label{0};
  // predOut is bound both as the decoder's output and as the joint's input, so a prediction
  // reaches the joint with no copy.
  std::vector<float> h, c, hNext, cNext, predOut, frame, logits;
  std::vector<Ort::Value> decoderIn, decoderOut, jointIn, jointOut;

  // The last window's encoder output, [1, dModel, T].
  std::vector<float> encoded;
  std::int64_t frames = 0;

  Impl(const std::string& dir, ModelConfig cfg, const SessionSettings& settings)
      : config(std::move(cfg)),
        // The table of the five sessions the core creates for a model set.
        features(dir + "/features.onnx", OnnxSession::planFor(settings, 1, false, true)),
        encoder(dir + "/encoder.onnx", OnnxSession::planFor(settings, std::nullopt, true, true)),
        decoder(dir + "/decoder.onnx", OnnxSession::planFor(SessionSettings{}, std::nullopt, false, false)),
        joint(dir + "/joint.onnx", OnnxSession::planFor(SessionSettings{}, std::nullopt, false, false)),
        vad(dir + "/silero_vad.onnx", OnnxSession::planFor(SessionSettings{}, std::nullopt, false, false)) {
    const std::int64_t layers = config.decoder.predRnnLayers;
    const std::int64_t hidden = config.decoder.predHidden;
    const std::int64_t dModel = config.encoder.dModel;
    // Every buffer gets its final size here, before any tensor is bound over it.
    for (auto* state : {&h, &c, &hNext, &cNext}) state->assign(layers * hidden, 0.0f);
    predOut.assign(hidden, 0.0f);
    frame.assign(dModel, 0.0f);
    logits.assign(config.joint.numClasses, 0.0f);
    const std::vector<std::int64_t> stateShape{layers, 1, hidden};
    decoderIn.push_back(tensorOver(label, {1, 1}));
    decoderIn.push_back(tensorOver(h, stateShape));
    decoderIn.push_back(tensorOver(c, stateShape));
    decoderOut.push_back(tensorOver(predOut, {1, 1, hidden}));
    decoderOut.push_back(tensorOver(hNext, stateShape));
    decoderOut.push_back(tensorOver(cNext, stateShape));
    jointIn.push_back(tensorOver(frame, {1, dModel, 1}));
    jointIn.push_back(tensorOver(predOut, {1, hidden, 1}));
    jointOut.push_back(tensorOver(logits, {1, 1, 1, config.joint.numClasses}));
  }

  void predict() {
    static constexpr std::array<const char*, 3> in{"x", "hi", "ci"};
    static constexpr std::array<const char*, 3> out{"dec", "ho", "co"};
    decoder.session.Run(decoder.runOptions, in.data(), decoderIn.data(), in.size(), out.data(), decoderOut.data(),
                        out.size());
  }

  std::int64_t jointArgmax(std::int64_t t) {
    static constexpr std::array<const char*, 2> in{"enc", "dec"};
    static constexpr std::array<const char*, 1> out{"joint"};
    const std::int64_t dModel = config.encoder.dModel;
    // Gathers column t of the [1, dModel, T] output, where element (d, t) sits at d * frames + t.
    // With dModel 2, frames 3 and t 1, it reads indices 1 and 4.
    for (std::int64_t d = 0; d < dModel; ++d) frame[d] = encoded[d * frames + t];
    joint.session.Run(joint.runOptions, in.data(), jointIn.data(), in.size(), out.data(), jointOut.data(), out.size());
    // The index of the highest logit, the first one on ties, is taken as the token id.
    return std::max_element(logits.begin(), logits.end()) - logits.begin();
  }

  WindowCost greedy() {
    WindowCost cost;
    const Stopwatch stopwatch;
    // Each decode starts from blank and zeroed state with one prediction, so reruns over the same
    // output do equal work.
    label[0] = config.blankId;
    std::fill(h.begin(), h.end(), 0.0f);
    std::fill(c.begin(), c.end(), 0.0f);
    predict();
    for (std::int64_t t = 0; t < frames; ++t) {
      // A frame gets at most maxSymbolsPerStep joint runs; a blank moves on to the next frame, and
      // so does reaching the limit. A frame that yields tokens a and b and then blank, with a
      // limit of 3 or more, costs 3 joint runs, 2 tokens and 2 predictions.
      for (std::int64_t m = 0; m < config.maxSymbolsPerStep; ++m) {
        ++cost.jointRuns;
        const std::int64_t k = jointArgmax(t);
        if (k == config.blankId) break;
        ++cost.tokens;
        label[0] = k;
        // The new state is taken only when a token is emitted; a blank keeps h, c and predOut as
        // they were.
        std::copy(hNext.begin(), hNext.end(), h.begin());
        std::copy(cNext.begin(), cNext.end(), c.begin());
        predict();
      }
    }
    cost.frames = frames;
    // Covers only the loop, not the features or the encoder.
    cost.decodeMs = stopwatch.milliseconds();
    return cost;
  }
};

// The constructor is private, so load creates the object with new. The destructor is defaulted
// here, where Impl is complete, as unique_ptr needs.
FloorModels::FloorModels(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FloorModels::~FloorModels() = default;

std::unique_ptr<FloorModels> FloorModels::load(const std::string& directory, const SessionSettings& settings) {
  // The description is read before any session is made, and its failure throws through unwrap.
  ModelConfig config = unwrap(ModelConfig::load(directory + "/model.json"));
  try {
    return std::unique_ptr<FloorModels>(new FloorModels(std::make_unique<Impl>(directory, std::move(config), settings)));
  } catch (const Ort::Exception& e) {
    throw std::runtime_error(e.what());
  }
}

const ModelConfig& FloorModels::config() const { return impl_->config; }

FloorModels::WindowCost FloorModels::decodeWindow(std::span<const float> window) {
  Impl& m = *impl_;
  static const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
  try {
    Stopwatch stopwatch;
    const std::array<std::int64_t, 2> wavShape{1, static_cast<std::int64_t>(window.size())};
    // The runtime only reads its inputs.
    Ort::Value wav = Ort::Value::CreateTensor<float>(memory, const_cast<float*>(window.data()), window.size(),
                                                     wavShape.data(), wavShape.size());
    static constexpr std::array<const char*, 1> featuresIn{"wav"};
    static constexpr std::array<const char*, 1> featuresOut{"features"};
    std::vector<Ort::Value> features = m.features.session.Run(m.features.runOptions, featuresIn.data(), &wav, 1,
                                                              featuresOut.data(), 1);
    const double featuresMs = stopwatch.lap();

    // Dimension 2 of the features is the frame count, passed to the encoder as its length. It is
    // not const because CreateTensor takes a mutable pointer.
    std::int64_t featureFrames = features[0].GetTensorTypeAndShapeInfo().GetShape()[2];
    const std::array<std::int64_t, 1> lengthShape{1};
    std::array<Ort::Value, 2> encoderIn{
        std::move(features[0]), Ort::Value::CreateTensor<std::int64_t>(memory, &featureFrames, 1, lengthShape.data(), 1)};
    static constexpr std::array<const char*, 2> encoderInNames{"audio_signal", "length"};
    static constexpr std::array<const char*, 2> encoderOutNames{"encoded", "encoded_len"};
    std::vector<Ort::Value> encoded = m.encoder.session.Run(m.encoder.runOptions, encoderInNames.data(),
                                                            encoderIn.data(), 2, encoderOutNames.data(), 2);
    // featuresMs and encoderMs are successive laps of one stopwatch, so each covers only its own
    // stage.
    const double encoderMs = stopwatch.lap();

    const std::vector<std::int64_t> shape = encoded[0].GetTensorTypeAndShapeInfo().GetShape();
    const float* values = encoded[0].GetTensorData<float>();
    m.frames = shape[2];
    // The output is copied out (shape[1] * shape[2] values, since the batch is 1) because the
    // runtime's tensors go when `encoded` does. decodeLastEncoded reuses this copy.
    m.encoded.assign(values, values + shape[1] * shape[2]);
    WindowCost cost = m.greedy();
    cost.featuresMs = featuresMs;
    cost.encoderMs = encoderMs;
    return cost;
  } catch (const Ort::Exception& e) {
    throw std::runtime_error(e.what());
  }
}

FloorModels::WindowCost& FloorModels::WindowCost::operator+=(const WindowCost& other) {
  featuresMs += other.featuresMs;
  encoderMs += other.encoderMs;
  decodeMs += other.decodeMs;
  frames += other.frames;
  jointRuns += other.jointRuns;
  tokens += other.tokens;
  return *this;
}

FloorModels::WindowCost FloorModels::decodeJobs(std::span<const float> recording, std::span<const PieceJob> jobs) {
  WindowCost total;
  for (const PieceJob& job : jobs) {
    // Each job's window indexes the recording as [lowerBound, lowerBound + length), and the last
    // job's encoder output stays for decodeLastEncoded.
    total += decodeWindow(recording.subspan(static_cast<std::size_t>(job.window.lowerBound),
                                            static_cast<std::size_t>(job.window.length())));
  }
  return total;
}

FloorModels::WindowCost FloorModels::decodeLastEncoded() {
  try {
    return impl_->greedy();
  } catch (const Ort::Exception& e) {
    throw std::runtime_error(e.what());
  }
}

double FloorModels::voiceActivity(std::span<const float> samples) {
  Impl& m = *impl_;
  const std::int64_t window = m.config.vad.windowSamples;
  const std::int64_t context = m.config.vad.contextSamples;
  std::int64_t stateCount = 1;
  // An empty state shape gives a count of 1.
  for (std::int64_t dim : m.config.vad.stateShape) stateCount *= dim;
  // Buffers are allocated before the stopwatch starts, and the state is zeroed so each call begins
  // a fresh stream.
  std::vector<float> input(context + window, 0.0f), state(stateCount, 0.0f), stateNext(stateCount, 0.0f), output(1);
  std::vector<std::int64_t> sampleRate{m.config.sampleRate};
  try {
    const Stopwatch stopwatch;
    std::array<Ort::Value, 3> in{tensorOver(input, {1, context + window}), tensorOver(state, m.config.vad.stateShape),
                                 tensorOver(sampleRate, {})};
    std::array<Ort::Value, 2> out{tensorOver(output, {1, 1}), tensorOver(stateNext, m.config.vad.stateShape)};
    static constexpr std::array<const char*, 3> inNames{"input", "state", "sr"};
    static constexpr std::array<const char*, 2> outNames{"output", "stateN"};
    for (std::size_t at = 0; at < samples.size(); at += window) {
      // Moves the previous window's last `context` samples to the front, so the first window sees
      // zero context.
      std::copy(input.end() - context, input.end(), input.begin());
      // The last window may be short: 1000 samples in 512-sample windows run twice, the second
      // taking 488 samples and 24 zeros.
      const std::size_t take = std::min<std::size_t>(window, samples.size() - at);
      std::copy_n(samples.begin() + at, take, input.begin() + context);
      std::fill(input.begin() + context + take, input.end(), 0.0f);
      m.vad.session.Run(m.vad.runOptions, inNames.data(), in.data(), in.size(), outNames.data(), out.data(), out.size());
      // The output probability is never read; only the elapsed time is returned.
      std::copy(stateNext.begin(), stateNext.end(), state.begin());
    }
    return stopwatch.milliseconds();
  } catch (const Ort::Exception& e) {
    throw std::runtime_error(e.what());
  }
}

}  // namespace quorvel::bench
