/*
 * Checks the description text of each StreamError factory. It also checks that equality compares
 * the values an error carries, so gap(0, 4000) differs from gap(0, 4001).
 */
#include "core/stream_error.h"

#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(StreamError, Texts) {
  struct Case {
    StreamError error;
    const char* text;
  };
  const std::vector<Case> cases{
      {StreamError::gap(0, 4000), "stream gap: expected offset 0, got 4000"},
      {StreamError::lengthMismatch(48000, 32000), "stream length 32000 != 48000"},
      {StreamError::failed("ONNX Runtime: silero_vad.onnx: boom"), "stream failed: ONNX Runtime: silero_vad.onnx: boom"},
      {StreamError::cancelled(), "stream cancelled"},
      {StreamError::tooLong(1801), "stream too long: more than 1801 s of audio"},
  };
  // The texts are compared exactly, so any change in wording or number formatting fails here.
  for (const Case& c : cases) EXPECT_EQ(c.error.description(), c.text);
  EXPECT_EQ(StreamError::gap(0, 4000), StreamError::gap(0, 4000));
  EXPECT_NE(StreamError::gap(0, 4000), StreamError::gap(0, 4001));
}

}  // namespace
}  // namespace quorvel
