/*
 * Turns an AudioError into text. An empty step marks the no-microphone case; any other error names
 * the failed server step and its code, through the localizer for the user and in plain English for
 * the log.
 */
#include "app/audio/audio_error.h"

#include "app/support/localizer.h"

namespace quorvel {

namespace {
constexpr const char* kNoMicrophone = "No microphone is available.";
constexpr const char* kNotOpened = "The microphone could not be opened (%@: %lld).";
}  // namespace

AudioError AudioError::noMicrophone() { return {kDomain, 1, ""}; }

AudioError AudioError::server(std::string step, int code) { return {kServerDomain, code, std::move(step)}; }

QString AudioError::localizedDescription() const {
  if (step.empty()) return Localizer::tr(kNoMicrophone);
  return Localizer::format(kNotOpened, {QString::fromStdString(step), QString::number(code)});
}

std::string AudioError::description() const {
  if (step.empty()) return kNoMicrophone;
  // Step "connect" with code 3 gives "The microphone could not be opened (connect: 3)."
  return "The microphone could not be opened (" + step + ": " + std::to_string(code) + ").";
}

}  // namespace quorvel
