/*
 * Checks the description text that each EngineError factory produces, comparing whole strings so
 * any change in prefix or wording shows up.
 */
#include "core/engine_error.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(EngineError, DescriptionsCarryTheirTexts) {
  struct Case {
    EngineError error;
    std::string text;
  };
  // The two manifest cases show several problems joined by "; " after the prefix, and a single
  // problem written with no separator.
  const Case cases[] = {
      {EngineError::missingFile("joint.onnx"), "missing model file joint.onnx"},
      {EngineError::invalidModelFile("model.json", "missing key \"blankId\""),
       "invalid model.json: missing key \"blankId\""},
      {EngineError::manifestMismatch({"a.onnx missing", "b.onnx sha256 mismatch"}),
       "models do not match MANIFEST.json: a.onnx missing; b.onnx sha256 mismatch"},
      {EngineError::manifestMismatch({"a.onnx size 3 != 4"}), "models do not match MANIFEST.json: a.onnx size 3 != 4"},
      {EngineError::onnxRuntime("encoder.onnx: boom"), "ONNX Runtime: encoder.onnx: boom"},
      {EngineError::unexpectedOutput("features"), "unexpected model output: features"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.description(), c.text);
}

}  // namespace
}  // namespace quorvel
