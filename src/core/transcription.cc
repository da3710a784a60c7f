/*
 * Maps each Transcription::Mode to and from its text through one shared table, so both directions
 * stay in step. A mode missing from the table yields an empty view, and unknown text yields
 * nullopt.
 */
#include "core/transcription.h"

#include <array>
#include <utility>

namespace quorvel {
namespace {

constexpr std::array<std::pair<Transcription::Mode, std::string_view>, 3> kModes{{
    {Transcription::Mode::noSpeech, "no_speech"},
    {Transcription::Mode::direct, "direct"},
    {Transcription::Mode::chunked, "chunked"},
}};

}  // namespace

std::string_view modeText(Transcription::Mode mode) {
  for (const auto& [m, text] : kModes) {
    if (m == mode) return text;
  }
  return {};
}

std::optional<Transcription::Mode> modeFromText(std::string_view text) {
  for (const auto& [m, t] : kModes) {
    if (t == text) return m;
  }
  return std::nullopt;
}

}  // namespace quorvel
