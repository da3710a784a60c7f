/*
 * Tests loading model.json into ModelConfig: converting snake_case keys, reading the shipped tone
 * set, and checking that a snake_case copy fills the same fields. It also checks that every key is
 * required, the message for each wrong value, how unreadable files fail, and the frame count
 * formula. Failures must be invalidModelFile errors naming model.json, and only the message is
 * compared.
 */
#include "core/model_config.h"

#include <gtest/gtest.h>

#include "core/json_record_reader.h"
#include "core/support/model_sets.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

using Json = nlohmann::ordered_json;

TEST(SnakeCaseKeys, ConvertToCamelCase) {
  // Keys with an underscore between letters are lower-cased, and each inner run of underscores is
  // dropped with the next letter upper-cased: "BLANK_ID" → "blankId", "a__b" → "aB". Leading and
  // trailing underscores stay, and keys without an inner underscore are left as they are.
  const std::pair<const char*, const char*> cases[] = {
      {"blank_id", "blankId"}, {"blankId", "blankId"},   {"BLANK_ID", "blankId"},
      {"n_fft", "nFft"},       {"pred_rnn_layers", "predRnnLayers"}, {"silero_vad", "sileroVad"},
      {"a__b", "aB"},          {"_a_b_", "_aB_"},         {"__", "__"},
      {"_blank", "_blank"},    {"BlankId", "BlankId"},    {"", ""},
  };
  for (const auto& [key, camel] : cases) EXPECT_EQ(convertFromSnakeCase(key), camel) << key;
}

class ModelConfigLoad : public ::testing::Test {
 protected:
  std::string writeConfig(const Json& json) {
    const auto path = dir_ / "model.json";
    test::writeJson(path, json);
    return path.string();
  }
  // Returns "ok" on success; otherwise it checks the error kind and file name, then returns the
  // message.
  std::string load(const Json& json) {
    EngineResult<ModelConfig> config = ModelConfig::load(writeConfig(json));
    if (config.isOk()) return "ok";
    EXPECT_EQ(config.error().kind(), EngineError::Kind::invalidModelFile);
    EXPECT_EQ(config.error().fileName(), "model.json");
    return config.error().message();
  }

  test::TempDir dir_;
  // Each test starts from the tone set's own model.json and edits a copy of it.
  const Json tone_ = test::readJson(test::modelSet("tone") / "model.json");
};

TEST_F(ModelConfigLoad, ReadsTheToneSet) {
  EngineResult<ModelConfig> config = ModelConfig::load((test::modelSet("tone") / "model.json").string());
  ASSERT_TRUE(config.isOk()) << config.error().description();
  EXPECT_EQ(config->displayName, "Tone RNN-T (test)");
  EXPECT_EQ(config->sampleRate, 16000);
  EXPECT_EQ(config->preprocessor.hopLength, 160);
  EXPECT_FALSE(config->preprocessor.center);
  EXPECT_EQ(config->joint.numClasses, 15);
  EXPECT_EQ(config->vad.stateShape, (std::vector<std::int64_t>{2, 1, 128}));
  EXPECT_DOUBLE_EQ(config->vad.negThreshold, 0.35);
  // 352000 samples is 22 s at the 16000 sample rate.
  EXPECT_EQ(config->longform.maxChunkSamples, 352000);
}

// Puts an underscore before each ASCII capital and lower-cases that capital, as "blankId" →
// "blank_id".
std::string toSnakeCase(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c >= 'A' && c <= 'Z') {
      out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// Only object keys are renamed, recursively; arrays and scalars pass through unchanged, so
// stateShape keeps its list.
Json snakeCased(const Json& json) {
  if (!json.is_object()) return json;
  Json out = Json::object();
  for (const auto& [key, value] : json.items()) out[toSnakeCase(key)] = snakeCased(value);
  return out;
}

TEST_F(ModelConfigLoad, SnakeCaseKeysFillTheSameFields) {
  const Json snake = snakeCased(tone_);
  ASSERT_TRUE(snake.contains("blank_id"));
  ASSERT_TRUE(snake["vad"].contains("min_speech_samples"));
  EngineResult<ModelConfig> fromSnake = ModelConfig::load(writeConfig(snake));
  EngineResult<ModelConfig> fromCamel = ModelConfig::load((test::modelSet("tone") / "model.json").string());
  ASSERT_TRUE(fromSnake.isOk()) << fromSnake.error().description();
  // Both loads must give equal configs, compared field for field through operator==.
  EXPECT_EQ(*fromSnake, *fromCamel);
}

TEST_F(ModelConfigLoad, EveryKeyIsRequired) {
  const std::vector<std::string> keys = {
      "schema", "modelName", "displayName", "sampleRate", "preprocessor", "preprocessor.nMels",
      "preprocessor.nFft", "preprocessor.winLength", "preprocessor.hopLength", "preprocessor.center", "encoder",
      "encoder.dModel", "encoder.nLayers", "encoder.subsamplingFactor", "decoder", "decoder.predHidden",
      "decoder.predRnnLayers", "joint", "joint.jointHidden", "joint.numClasses", "vocabSize", "blankId", "unkId",
      "maxSymbolsPerStep", "vad", "vad.windowSamples", "vad.contextSamples", "vad.stateShape", "vad.threshold",
      "vad.negThreshold", "vad.minSpeechSamples", "vad.minSilenceSamples", "vad.speechPadSamples", "longform",
      "longform.maxChunkSamples", "longform.padSamples", "longform.minSamples",
      "longform.newChunkThresholdSamples", "longform.minTotalSpeechSamples"};
  for (const std::string& key : keys) {
    Json json = tone_;
    // A dotted name removes a key one level down, from the named section. Erase must report one
    // removal, or the key list no longer matches the tone set.
    const std::size_t dot = key.find('.');
    if (dot == std::string::npos) {
      ASSERT_EQ(json.erase(key), 1u) << key;
    } else {
      ASSERT_EQ(json[key.substr(0, dot)].erase(key.substr(dot + 1)), 1u) << key;
    }
    // The message names the full dotted key that is missing.
    EXPECT_EQ(load(json), "missing key \"" + key + "\"");
  }
}

TEST_F(ModelConfigLoad, WrongValuesNameTheKey) {
  struct Case {
    const char* name;
    void (*change)(Json&);
    std::string detail;
  };
  // Each case edits one value of the tone copy. The tone set has 15 classes, so blankId is 14. 1
  // << 40 is 1099511627776, above the 1048576 limit. A pad of 176000 makes 2 × pad equal to the
  // 352000 chunk limit, which is not strictly less. 2^64 − 1 does not fit in int64. A capitalised
  // key is simply not found.
  const Case cases[] = {
      {"null", [](Json& j) { j["blankId"] = nullptr; }, "key \"blankId\" is null"},
      {"string for an integer", [](Json& j) { j["sampleRate"] = "16000"; }, "key \"sampleRate\" is not an integer"},
      {"fraction for an integer", [](Json& j) { j["vad"]["windowSamples"] = 1.5; },
       "key \"vad.windowSamples\" is not an integer"},
      {"number for a boolean", [](Json& j) { j["preprocessor"]["center"] = 1; },
       "key \"preprocessor.center\" is not a boolean"},
      {"fraction in a list", [](Json& j) { j["vad"]["stateShape"][1] = 1.5; },
       "key \"vad.stateShape[1]\" is not an integer"},
      {"integer above int64", [](Json& j) { j["unkId"] = 18446744073709551615ull; }, "key \"unkId\" is not an integer"},
      {"object for a number", [](Json& j) { j["vad"]["threshold"] = Json::object(); },
       "key \"vad.threshold\" is not a number"},
      {"list for an object", [](Json& j) { j["joint"] = Json::array(); }, "key \"joint\" is not an object"},
      {"capitalised key", [](Json& j) { j["BlankId"] = j["blankId"]; j.erase("blankId"); },
       "missing key \"blankId\""},
      {"hop below 1", [](Json& j) { j["preprocessor"]["hopLength"] = 0; },
       "preprocessor.hopLength must be at least 1; given: 0"},
      {"no subsampling", [](Json& j) { j["encoder"]["subsamplingFactor"] = 0; },
       "encoder.subsamplingFactor must be at least 1; given: 0"},
      {"negative symbol limit", [](Json& j) { j["maxSymbolsPerStep"] = -1; },
       "maxSymbolsPerStep must be at least 0; given: -1"},
      {"huge tensor", [](Json& j) { j["encoder"]["dModel"] = 1ll << 40; },
       "encoder.dModel must be at most 1048576; given: 1099511627776"},
      {"classes beside the blank", [](Json& j) { j["joint"]["numClasses"] = 14; },
       "joint.numClasses must be blankId + 1 = 15; given: 14"},
      {"empty state dimension", [](Json& j) { j["vad"]["stateShape"][1] = 0; },
       "vad.stateShape dimensions must be at least 1; given: 0"},
      {"padding eats the chunk", [](Json& j) { j["longform"]["padSamples"] = 176000; },
       "longform.maxChunkSamples must exceed 2 × longform.padSamples; given: 352000 and 176000"},
  };
  for (const Case& c : cases) {
    Json json = tone_;
    c.change(json);
    EXPECT_EQ(load(json), c.detail) << c.name;
  }
}

TEST_F(ModelConfigLoad, UnreadableFilesAreInvalid) {
  const auto path = dir_ / "model.json";
  auto loadDetail = [&] {
    EngineResult<ModelConfig> config = ModelConfig::load(path.string());
    EXPECT_FALSE(config.isOk());
    return config.isOk() ? std::string() : config.error().description();
  };
  // An absent file also fails as invalid model.json, with no separate error kind.
  EXPECT_EQ(loadDetail().rfind("invalid model.json: ", 0), 0u);  // absent
  test::writeText(path, "{\"schema\": 1,");
  EXPECT_NE(loadDetail().find("parse error"), std::string::npos);
  test::writeText(path, "[1, 2]");
  EXPECT_EQ(loadDetail(), "invalid model.json: the file is not a JSON object");
  // 16 MiB of spaces before the object make the file too large to read, and the message mentions
  // the limit.
  test::writeText(path, std::string(16u << 20, ' ') + "{}");
  EXPECT_NE(loadDetail().find("larger than"), std::string::npos);
}

TEST(ModelConfigFrames, FollowTheFrontEndsFormula) {
  ModelConfig config;
  config.preprocessor.winLength = 400;
  config.preprocessor.hopLength = 160;
  config.preprocessor.center = true;
  // With center set, frames are 1 + samples / hopLength, so 159 gives 1 and 160 gives 2.
  EXPECT_EQ(config.featureFrames(0), 1);
  EXPECT_EQ(config.featureFrames(159), 1);
  EXPECT_EQ(config.featureFrames(160), 2);
  config.preprocessor.center = false;
  // Without center, fewer than winLength samples give 0 frames; otherwise frames are 1 + (samples
  // − 400) / 160, so 128000 gives 1 + 797 = 798.
  EXPECT_EQ(config.featureFrames(0), 0);
  EXPECT_EQ(config.featureFrames(399), 0);
  EXPECT_EQ(config.featureFrames(400), 1);
  EXPECT_EQ(config.featureFrames(559), 1);
  EXPECT_EQ(config.featureFrames(560), 2);
  EXPECT_EQ(config.featureFrames(128000), 798);
}

}  // namespace
}  // namespace quorvel
