/*
 * Loads the add_one fixture straight through the ONNX Runtime C++ API, without the project's
 * session wrapper, on one intra-op thread. It feeds three floats and expects each output to be its
 * input plus one.
 */
#include <onnxruntime_cxx_api.h>

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace {

// The pinned runtime loads, accepts the headers' API version and runs a generated model.
TEST(OnnxRuntimeSmoke, RunsGeneratedModel) {
  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "smoke");
  Ort::SessionOptions options;
  options.SetIntraOpNumThreads(1);
  const std::string path = std::string(QUORVEL_FIXTURES_DIR) + "/add_one.onnx";
  Ort::Session session(env, path.c_str(), options);

  std::array<float, 3> input{0.5f, -2.0f, 41.0f};
  std::array<int64_t, 1> shape{3};
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  // The tensor is built over the local input array, with the shape taken from a separate array.
  Ort::Value x = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), shape.size());
  const char* inNames[] = {"x"};
  const char* outNames[] = {"y"};
  // One input named x and one output named y. A null RunOptions runs with the defaults.
  auto out = session.Run(Ort::RunOptions{nullptr}, inNames, &x, 1, outNames, 1);

  ASSERT_EQ(out.size(), 1u);
  const float* y = out[0].GetTensorData<float>();
  EXPECT_EQ(out[0].GetTensorTypeAndShapeInfo().GetShape(), std::vector<int64_t>{3});
  EXPECT_FLOAT_EQ(y[0], 1.5f);
  EXPECT_FLOAT_EQ(y[1], -1.0f);
  EXPECT_FLOAT_EQ(y[2], 42.0f);
}

}  // namespace
