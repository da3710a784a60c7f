/*
 * Checks that each Mode's text parses back to the same Mode, that noSpeech is written "no_speech",
 * and that other spellings, differing case included, give nullopt.
 */
#include "core/transcription.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(TranscriptionMode, TextValuesRoundTripAndOthersGiveNone) {
  using Mode = Transcription::Mode;
  for (const Mode mode : {Mode::noSpeech, Mode::direct, Mode::chunked}) {
    EXPECT_EQ(modeFromText(modeText(mode)), mode);
  }
  EXPECT_EQ(modeText(Mode::noSpeech), "no_speech");
  EXPECT_EQ(modeFromText("noSpeech"), std::nullopt);
  EXPECT_EQ(modeFromText("Direct"), std::nullopt);
}

}  // namespace
}  // namespace quorvel
