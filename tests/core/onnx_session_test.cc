/*
 * Exercises the wrapper around ONNX Runtime sessions: create() with its thread, memory-mapping and
 * arena-shrink options, run() with runtime-allocated or caller-provided outputs, and check()
 * against a ModelSignature derived from a ModelConfig. It also covers the tensor helpers that
 * build, view and read values, and the execution-provider names. Most tests open models from the
 * generated sets through open(), which throws on failure. Errors are checked by kind and by a
 * description prefix that names the session's file.
 */
#include "core/onnx_session.h"

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "core/model_config.h"
#include "core/support/model_sets.h"
#include "core/support/tone_audio.h"
#include "core/tensors.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

// Two settings differing only in thread count. Together with the per-model thread override, they
// show which thread count wins in the plan.
const SessionSettings kEight{8, ExecutionProvider::cpu};
const SessionSettings kOne{1, ExecutionProvider::cpu};

std::string modelPath(const std::string& set, const std::string& file) {
  return (test::modelSet(set) / file).string();
}

OnnxSession open(const std::string& set, const std::string& file) {
  // The arguments pass no thread override, no memory mapping and no arena shrinkage.
  EngineResult<OnnxSession> session = OnnxSession::create(modelPath(set, file), kOne, std::nullopt, false, false);
  // Throwing turns a setup failure into a test failure carrying the runtime's description.
  if (!session.isOk()) throw std::runtime_error(session.error().description());
  return std::move(session).value();
}

ModelConfig toneConfig() { return ModelConfig::load(modelPath("tone", "model.json")).value(); }

TEST(OnnxSession, MissingFileComesFirst) {
  EngineResult<OnnxSession> session =
      OnnxSession::create(modelPath("tone", "no-such-dir/joint.onnx"), kOne, std::nullopt, false, false);
  ASSERT_FALSE(session.isOk());
  // The directory is missing too, yet the error names only the file's base name.
  EXPECT_EQ(session.error(), EngineError::missingFile("joint.onnx"));
  EXPECT_EQ(session.error().description(), "missing model file joint.onnx");
}

TEST(OnnxSession, NoRegularFileIsMissingWithoutBlocking) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "decoder.onnx").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "joint.onnx");
  // A FIFO and a directory under model names are both missing-file errors, and opening the FIFO
  // must not block.
  for (const char* name : {"decoder.onnx", "joint.onnx"}) {
    EngineResult<OnnxSession> session = OnnxSession::create((dir / name).string(), kOne, std::nullopt, false, false);
    ASSERT_FALSE(session.isOk());
    EXPECT_EQ(session.error(), EngineError::missingFile(name));
  }
}

TEST(OnnxSession, BrokenModelFileNamesTheSession) {
  test::TempDir dir;
  test::writeText(dir / "encoder.onnx", "not a model");
  std::filesystem::copy_file(test::modelSet("tone") / "features.onnx", dir / "features.onnx");
  std::filesystem::resize_file(dir / "features.onnx", std::filesystem::file_size(dir / "features.onnx") / 2);
  for (const char* name : {"encoder.onnx", "features.onnx"}) {
    // Both a text file and a truncated real model fail at load. The error carries the kind
    // onnxRuntime, and its text starts with the file name, even with memory mapping and shrinkage
    // turned on.
    EngineResult<OnnxSession> session = OnnxSession::create((dir / name).string(), kOne, 1, true, true);
    ASSERT_FALSE(session.isOk());
    EXPECT_EQ(session.error().kind(), EngineError::Kind::onnxRuntime);
    EXPECT_EQ(session.error().description().rfind(std::string("ONNX Runtime: ") + name + ": ", 0), 0u)
        << session.error().description();
  }
}

TEST(OnnxSession, OptionPlanPerModel) {
  const std::pair<std::string, std::string> prepacking{"session.disable_prepacking", "1"};
  const std::pair<std::string, std::string> spinning{"session.intra_op.allow_spinning", "0"};
  const std::pair<std::string, std::string> shrinkage{"memory.enable_memory_arena_shrinkage", "cpu:0"};
  struct Case {
    const char* file;
    SessionSettings settings;
    std::optional<std::int64_t> threads;
    bool memoryMapped;
    bool shrink;
    SessionPlan plan;
  };
  // Each row reads: features with an override of 1 keeps one thread despite eight in the settings
  // and gets only shrinkage. The encoder, memory-mapped with eight threads, also gets prepacking
  // disabled and spinning off. The kOne rows with no options get an empty plan with one thread.
  const Case cases[] = {
      {"features.onnx", kEight, 1, false, true, {1, {}, {shrinkage}}},
      {"encoder.onnx", kEight, std::nullopt, true, true, {8, {prepacking, spinning}, {shrinkage}}},
      {"decoder.onnx", kOne, std::nullopt, false, false, {1, {}, {}}},
      {"joint.onnx", kOne, std::nullopt, false, false, {1, {}, {}}},
      {"silero_vad.onnx", kOne, std::nullopt, false, false, {1, {}, {}}},
  };
  for (const Case& c : cases) {
    EngineResult<OnnxSession> session =
        OnnxSession::create(modelPath("tone", c.file), c.settings, c.threads, c.memoryMapped, c.shrink);
    ASSERT_TRUE(session.isOk()) << session.error().description();
    // name() is the file name without its folder.
    EXPECT_EQ(session->name(), c.file);
    EXPECT_EQ(session->plan(), c.plan) << c.file;
  }
}

TEST(OnnxSession, RunsWithRuntimeAllocatedOutputs) {
  const OnnxSession features = open("tone", "features.onnx");
  std::vector<float> samples(16000, 0.0f);
  // The burst makes the input non-silent. The run allocates its own output of 16000 samples,
  // checked as [1, 64, 98] float32.
  test::addBurst(samples, 3, 4000);
  EngineResult<TensorValue> wav = Tensors::floats(samples, {1, 16000});
  ASSERT_TRUE(wav.isOk());
  const std::string names[] = {"features"};
  // Only the named outputs are returned, in the order of names.
  EngineResult<std::vector<TensorValue>> out = features.run(TensorBinding{{"wav", &*wav}}, names);
  ASSERT_TRUE(out.isOk()) << out.error().description();
  ASSERT_EQ(out->size(), 1u);
  EXPECT_EQ(*Tensors::shapeOf((*out)[0]), (std::vector<std::int64_t>{1, 64, 98}));
  EXPECT_EQ(*Tensors::elementTypeOf((*out)[0]), TensorElementType::float32);
  EXPECT_EQ(Tensors::floatsOf((*out)[0])->size(), 64u * 98u);
}

TEST(OnnxSession, RunsIntoCallerTensorsAndAViewSeesTheWrites) {
  const OnnxSession decoder = open("tone", "decoder.onnx");
  const OnnxSession joint = open("tone", "joint.onnx");
  auto label = TensorBuffer::ofInt64(1, {1, 1});
  auto h = TensorBuffer::ofFloats(16, {1, 1, 16});
  auto c = TensorBuffer::ofFloats(16, {1, 1, 16});
  auto hNext = TensorBuffer::ofFloats(16, {1, 1, 16});
  auto cNext = TensorBuffer::ofFloats(16, {1, 1, 16});
  auto predOut = TensorBuffer::ofFloats(16, {1, 1, 16});
  // The joint reads the decoder's output buffer through this reshaped view, so a decoder run is
  // visible to the joint with no step between them.
  auto predAsJoint = TensorBuffer::viewing(*predOut, {1, 16, 1}, TensorElementType::float32);
  auto frame = TensorBuffer::ofFloats(16, {1, 16, 1});
  // Fifteen classes. Index 14, the last, is the class checked as the blank below.
  auto logits = TensorBuffer::ofFloats(15, {1, 1, 1, 15});
  // Every buffer must be built before its value() is taken for the bindings.
  for (auto* b : {&label, &h, &c, &hNext, &cNext, &predOut, &predAsJoint, &frame, &logits}) ASSERT_TRUE(b->isOk());
  const TensorBinding decoderIn{{"x", &label->value()}, {"hi", &h->value()}, {"ci", &c->value()}};
  const TensorBinding decoderOut{{"dec", &predOut->value()}, {"ho", &hNext->value()}, {"co", &cNext->value()}};
  const TensorBinding jointIn{{"enc", &frame->value()}, {"dec", &predAsJoint->value()}};
  const TensorBinding jointOut{{"joint", &logits->value()}};

  frame->floats()[3] = 1.0f;  // token 3 is present in the frame
  // Outputs are written into logits, the caller's tensor, rather than returned.
  ASSERT_TRUE(joint.run(jointIn, jointOut).isOk());
  EXPECT_FLOAT_EQ(logits->floats()[3], 10.0f);  // beats the blank's 5

  label->int64s()[0] = 3;  // ...until the prediction network has just emitted it
  ASSERT_TRUE(decoder.run(decoderIn, decoderOut).isOk());
  // Read through the view, not through predOut, to show that both share the decoder's writes.
  EXPECT_NEAR(predAsJoint->floats()[3], 0.7595f, 1e-3);
  ASSERT_TRUE(joint.run(jointIn, jointOut).isOk());
  EXPECT_FLOAT_EQ(logits->floats()[3], 0.0f);
  EXPECT_FLOAT_EQ(logits->floats()[14], 5.0f);
}

TEST(OnnxSession, RunFailureStartsWithTheSessionName) {
  const OnnxSession encoder = open("fail-encoder", "encoder.onnx");
  std::vector<float> features(64 * 10, -20.0f);
  // In the fail-encoder set this value makes the run fail, and resetting it below makes the same
  // session succeed. So one failed run leaves the session usable.
  features[5] = 11.0f;
  auto signal = Tensors::floats(features, {1, 64, 10});
  auto length = Tensors::int64(std::vector<std::int64_t>{10}, {1});
  const std::string names[] = {"encoded", "encoded_len"};
  EngineResult<std::vector<TensorValue>> out =
      encoder.run(TensorBinding{{"audio_signal", &*signal}, {"length", &*length}}, names);
  ASSERT_FALSE(out.isOk());
  EXPECT_EQ(out.error().kind(), EngineError::Kind::onnxRuntime);
  EXPECT_EQ(out.error().description().rfind("ONNX Runtime: encoder.onnx: ", 0), 0u) << out.error().description();

  features[5] = -20.0f;
  signal = Tensors::floats(features, {1, 64, 10});
  out = encoder.run(TensorBinding{{"audio_signal", &*signal}, {"length", &*length}}, names);
  ASSERT_TRUE(out.isOk()) << out.error().description();
  // A length of 10 comes back as an encoded length of 3.
  EXPECT_EQ(*Tensors::int64sOf((*out)[1]), std::vector<std::int64_t>{3});
}

TEST(OnnxSession, ConcurrentRunsOfOneSessionAgree) {
  const OnnxSession features = open("tone", "features.onnx");
  std::vector<float> samples(32000, 0.0f);
  test::addBurst(samples, 5, 1000);
  test::addBurst(samples, 9, 9000);
  std::vector<std::vector<float>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    // Four threads run the same const session at once, each building its own input tensor.
    threads.emplace_back([&] {
      auto wav = Tensors::floats(samples, {1, 32000});
      const std::string names[] = {"features"};
      auto out = features.run(TensorBinding{{"wav", &*wav}}, names);
      // A failed run leaves its result empty.
      if (out.isOk()) result = *Tensors::floatsOf((*out)[0]);
    });
  }
  for (auto& t : threads) t.join();
  // Guards against every run failing, since four empty vectors would also compare equal.
  ASSERT_FALSE(results[0].empty());
  for (const auto& result : results) EXPECT_EQ(result, results[0]);
}

TEST(OnnxSession, ChecksInputsAndOutputsAgainstTheModelDescription) {
  const ModelConfig config = toneConfig();
  struct Case {
    const char* set;
    const char* file;
    ModelSignature (*signature)(const ModelConfig&);
    // The expected error is the full description, or empty when check() passes.
    std::string error;  // empty: passes
  };
  const Case cases[] = {
      {"tone", "features.onnx", &ModelSignature::features, ""},
      {"tone", "encoder.onnx", &ModelSignature::encoder, ""},
      {"tone", "decoder.onnx", &ModelSignature::decoder, ""},
      {"tone", "joint.onnx", &ModelSignature::joint, ""},
      {"tone", "silero_vad.onnx", &ModelSignature::voiceActivity, ""},
      {"mismatch-dmodel", "encoder.onnx", &ModelSignature::encoder, ""},  // dynamic: checked at run time
      {"mismatch-joint-output-name", "joint.onnx", &ModelSignature::joint,
       "invalid joint.onnx: output \"joint\" missing"},
      {"mismatch-decoder-input-name", "decoder.onnx", &ModelSignature::decoder,
       "invalid decoder.onnx: input \"x\" missing"},
      {"mismatch-encoded-len-type", "encoder.onnx", &ModelSignature::encoder,
       "invalid encoder.onnx: output \"encoded_len\" has type int32, expected int64"},
      {"mismatch-joint-rank", "joint.onnx", &ModelSignature::joint,
       "invalid joint.onnx: output \"joint\" has rank 2, expected 4"},
      {"mismatch-joint-classes", "joint.onnx", &ModelSignature::joint,
       "invalid joint.onnx: output \"joint\" has shape [1, 1, 1, 14], expected [1, 1, 1, 15]"},
      {"mismatch-vad-state-rank", "silero_vad.onnx", &ModelSignature::voiceActivity,
       "invalid silero_vad.onnx: input \"state\" has rank 2, expected 3"},
      {"tone", "joint.onnx", &ModelSignature::decoder, "invalid joint.onnx: input \"x\" missing"},
      {"counter", "decoder.onnx", &ModelSignature::decoder,
       "invalid decoder.onnx: input \"hi\" has shape [1, 1, 4], expected [1, 1, 16]"},
  };
  for (const Case& c : cases) {
    const OnnxSession session = open(c.set, c.file);
    EngineResult<void> checked = session.check(c.signature(config));
    EXPECT_EQ(checked.isOk() ? std::string() : checked.error().description(), c.error) << c.set << "/" << c.file;
  }
}

TEST(OnnxSession, UnexpectedInputIsRefused) {
  const ModelConfig config = toneConfig();
  ModelSignature signature = ModelSignature::voiceActivity(config);
  // With "sr" dropped from the expected inputs, the model's extra input is an error. So check()
  // also refuses inputs the signature does not list.
  signature.inputs.pop_back();  // "sr"
  EngineResult<void> checked = open("tone", "silero_vad.onnx").check(signature);
  ASSERT_FALSE(checked.isOk());
  EXPECT_EQ(checked.error().description(), "invalid silero_vad.onnx: input \"sr\" is not expected");
}

TEST(OnnxSession, RealSileroMatchesTheVoiceActivityContract) {
  // A real model at a path the build defines must satisfy the same signature the tone set is built
  // to.
  EngineResult<OnnxSession> silero = OnnxSession::create(QUORVEL_SILERO_MODEL, kOne, std::nullopt, false, false);
  ASSERT_TRUE(silero.isOk()) << silero.error().description();
  EXPECT_TRUE(silero->check(ModelSignature::voiceActivity(toneConfig())).isOk());
}

TEST(Tensors, ReadAllBytesWhateverTheShape) {
  auto buffer = TensorBuffer::ofFloats(3, {3});
  ASSERT_TRUE(buffer.isOk());
  // The view covers the buffer's 12 bytes as 10 uint8 elements, so its shape says 10 while the
  // storage holds 12 bytes.
  auto bytes = TensorBuffer::viewing(*buffer, {10}, TensorElementType::uint8);
  ASSERT_TRUE(bytes.isOk()) << bytes.error().description();
  buffer->floats()[0] = 1.5f;
  buffer->floats()[1] = -2.0f;
  // The readers ignore the shape and element type and take whole elements from the bytes the shape
  // covers. 10 bytes give two floats or one int64, and the trailing remainder is dropped.
  EXPECT_EQ(*Tensors::floatsOf(bytes->value()), (std::vector<float>{1.5f, -2.0f}));
  EXPECT_EQ(Tensors::int64sOf(bytes->value())->size(), 1u);
  EXPECT_EQ(*Tensors::shapeOf(bytes->value()), std::vector<std::int64_t>{10});

  // An empty shape is a scalar with one element.
  auto scalar = Tensors::int64(std::vector<std::int64_t>{16000}, {});
  ASSERT_TRUE(scalar.isOk());
  EXPECT_EQ(*Tensors::shapeOf(*scalar), std::vector<std::int64_t>{});
  EXPECT_EQ(*Tensors::int64sOf(*scalar), std::vector<std::int64_t>{16000});

  // A zero dimension gives a valid tensor with no elements.
  auto empty = Tensors::buffer({}, {1, 0});
  ASSERT_TRUE(empty.isOk()) << empty.error().description();
  EXPECT_EQ(Tensors::floatsOf(empty->value())->size(), 0u);
}

TEST(Tensors, CreationFailuresAreTensorErrors) {
  auto small = TensorBuffer::ofFloats(2, {2});
  ASSERT_TRUE(small.isOk());
  // A view needing 12 bytes over an 8-byte buffer fails as a tensor error.
  auto tooLarge = TensorBuffer::viewing(*small, {3}, TensorElementType::float32);
  ASSERT_FALSE(tooLarge.isOk());
  EXPECT_EQ(tooLarge.error().description().rfind("ONNX Runtime: tensor: ", 0), 0u) << tooLarge.error().description();
  auto negative = TensorBuffer::ofFloats(-1, {1});
  ASSERT_FALSE(negative.isOk());
  EXPECT_EQ(negative.error().description(), "ONNX Runtime: tensor: invalid element count -1");
}

TEST(ExecutionProvider, OnlyTheCpu) {
  EXPECT_EQ(executionProviderName(ExecutionProvider::cpu), "cpu");
  EXPECT_EQ(executionProviderFromName("cpu"), ExecutionProvider::cpu);
  // Name lookup is case-sensitive.
  EXPECT_EQ(executionProviderFromName("CPU"), std::nullopt);
  EXPECT_EQ(kAllExecutionProviders.size(), 1u);
}

}  // namespace
}  // namespace quorvel
