#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace quorvel {

// The engine check's recording and the sentence spoken in it, for "Check the Engine" and
// --self-test alike: "SelfTest.wav" with the sentence of "SelfTest.txt" beside it (a model set
// of the user's brings both), else the sentence of the recording the app ships.
struct SelfTestRecording {
  // The transcript of the shipped recording.
  static constexpr std::string_view bundledSentence =
      "Встреча перенесена на пятницу, 23 октября, в половине одиннадцатого утра.";
  static constexpr std::size_t maxSentenceBytes = 64 * 1024;
  // What the check sends instead where the model set brings no recording: a second of silence,
  // which only asks the engine for an answer.
  static constexpr std::size_t silenceSamples = 16000;

  std::vector<float> samples;
  std::string sentence;

  // The main bundle's "SelfTest.wav", or none.
  static std::optional<std::filesystem::path> inBundle();
  // The read's failure when the recording, or a sentence file beside it, cannot be read.
  static Result<SelfTestRecording> load(const std::filesystem::path& recording);

  // Plain equality after composing both texts the same way (NFC): no trimming, no case folding.
  static bool sameText(std::string_view a, std::string_view b);
  bool heardIn(std::string_view transcript) const { return sameText(transcript, sentence); }
};

}  // namespace quorvel
