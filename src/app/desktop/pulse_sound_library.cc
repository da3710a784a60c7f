/*
 * Loads cue sounds from WAV files in one folder and wraps each in a playback stream on the shared
 * connection. A cue keeps its volume as a gain and hands it to the stream on each play.
 */
#include "app/desktop/pulse_sound_library.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/audio/pulse_connection.h"
#include "shared/wav_file.h"

namespace quorvel {
namespace {

class PulseCueSound final : public Sound {
 public:
  explicit PulseCueSound(std::unique_ptr<PulsePlaybackStream> stream) : stream_(std::move(stream)) {}

  void stop() override { stream_->stop(); }
  // Values outside 0..1 are clamped, so 1.5 plays at 1.0; the stream only gets the gain at the
  // next play().
  void setVolume(double linear) override { gain_ = static_cast<float>(std::clamp(linear, 0.0, 1.0)); }
  void play() override { stream_->play(gain_); }

 private:
  std::unique_ptr<PulsePlaybackStream> stream_;
  float gain_ = 1.0f;
};

}  // namespace

PulseSoundLibrary::PulseSoundLibrary(std::filesystem::path folder, PulseConnection& connection)
    : folder_(std::move(folder)), connection_(connection) {}

std::unique_ptr<Sound> PulseSoundLibrary::load(std::string_view name) {
  // A slash or a leading dot is refused, so a name cannot reach outside the folder; an empty
  // folder or name gives no sound.
  if (folder_.empty() || name.empty() || name.find('/') != std::string_view::npos || name.front() == '.') {
    return nullptr;
  }
  auto samples = WAVFile::readSamples(folder_ / (std::string(name) + ".wav"));
  // An unreadable or empty file gives null, not a silent sound.
  if (!samples.isOk() || samples.value().empty()) return nullptr;
  auto stream = connection_.playback(std::string(name), WAVFile::sampleRate, std::move(samples).value());
  if (!stream) return nullptr;
  return std::make_unique<PulseCueSound>(std::move(stream));
}

}  // namespace quorvel
