#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/audio/audio_error.h"
#include "app/audio/microphone_selection.h"
#include "shared/quorvel_config.h"
#include "shared/zeroing_sample_array.h"
#include "shared/zeroing_samples.h"

namespace quorvel {

// The microphone as the recording controller drives it: one capture of 16 kHz mono samples
// at a time. GUI thread.
class AudioSource {
 public:
  virtual ~AudioSource() = default;

  // Once, at launch: starts following device changes (later calls do nothing).
  virtual void prepare() = 0;
  // Begins a capture; the error says why the microphone cannot record.
  [[nodiscard]] virtual std::optional<AudioError> start() = 0;
  // Ends the capture and hands over all its samples.
  virtual ZeroingSampleArray stop() = 0;
  // Ends the capture and wipes its samples.
  virtual void cancel() = 0;
  // The samples recorded since the last take (the first take: since the start).
  virtual std::shared_ptr<const ZeroingSamples> takeNewSamples() = 0;
  // Raises the length limit of a running capture; never lowers it.
  virtual void extendLimit(double seconds) = 0;

  virtual float level() const = 0;  // meter, 0…1
  virtual std::optional<double> lastStartLatencyMs() const = 0;
  virtual double lastPeakDBFS() const = 0;  // −120 when silent
  virtual const std::optional<MicrophoneSelection>& lastMicrophone() const = 0;
  virtual bool isCapturing() const = 0;

  // Settings, copied in whenever they change.
  virtual void setMaxSeconds(double seconds) = 0;
  virtual void setLowLatency(bool on) = 0;
  virtual void setSetting(QuorvelConfig::Microphone setting) = 0;
  // Told about every selection the capture opens or re-reads (for AppModel::setMicrophone).
  virtual void setOnSelectionChange(std::function<void(const MicrophoneSelection&)> handler) = 0;
  // Told, once per capture, when a running capture lost sound: its start failed after `start`
  // returned, or its device or the sound server went and nothing recording beside it could
  // take over whole. The capture still runs until stopped; `stop` returns what was heard.
  virtual void setOnInterruption(std::function<void(const AudioError&)> handler) = 0;
};

}  // namespace quorvel
