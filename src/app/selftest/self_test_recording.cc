/*
 * Locates the check recording in the main bundle, reads its samples and the sentence it should
 * produce, and compares transcripts with that sentence. load starts from the shipped sentence and
 * replaces it only when a .txt file with the recording's stem is found beside it. heardIn relies
 * on sameText.
 */
#include "app/selftest/self_test_recording.h"

#include <system_error>

#include <QString>

#include "platform/base/posix_error.h"
#include "platform/bundle/bundle.h"
#include "platform/files/regular_file.h"
#include "shared/wav_file.h"

namespace quorvel {

std::optional<std::filesystem::path> SelfTestRecording::inBundle() {
  const Bundle* bundle = Bundle::main();
  if (bundle == nullptr) return std::nullopt;
  return bundle->resource("SelfTest", "wav");
}

Result<SelfTestRecording> SelfTestRecording::load(const std::filesystem::path& recording) {
  auto samples = WAVFile::readSamples(recording);
  if (!samples.isOk()) return samples.status();
  // The shipped sentence stands unless a transcript file is found below.
  SelfTestRecording loaded{.samples = std::move(samples).value(), .sentence = std::string(bundledSentence)};
  std::filesystem::path transcript = recording;
  // For example, /m/SelfTest.wav leads to /m/SelfTest.txt.
  transcript.replace_extension(".txt");
  std::error_code error;
  // The error_code overload reports a failed lookup instead of throwing, and such a failure is
  // returned rather than taken as "no file".
  if (std::filesystem::exists(transcript, error)) {
    auto text = readRegularFile(transcript, maxSentenceBytes);
    if (!text.isOk()) return text.status();
    // The file's own line end is not part of the sentence.
    loaded.sentence = std::move(text).value();
    // Strips every trailing \n and \r, so "abc\r\n" becomes "abc"; line breaks inside the text
    // stay.
    while (!loaded.sentence.empty() && (loaded.sentence.back() == '\n' || loaded.sentence.back() == '\r')) {
      loaded.sentence.pop_back();
    }
  } else if (error) {
    return posixError(transcript.string(), error.value());
  }
  return loaded;
}

bool SelfTestRecording::sameText(std::string_view a, std::string_view b) {
  const auto compose = [](std::string_view text) {
    // NFC makes a precomposed letter and its base-plus-combining-mark spelling compare equal.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).normalized(QString::NormalizationForm_C);
  };
  return compose(a) == compose(b);
}

}  // namespace quorvel
