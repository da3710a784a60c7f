#pragma once

#include <functional>
#include <memory>

#include "app/tray/recording_control.h"
#include "app/tray/secure_input_monitoring.h"

namespace quorvel {

class AppIdentity;
class AppModel;
class AppNotifier;
class ConfigStore;
class DesktopInput;
class RecordingController;
class Scheduler;
class SecureInputMonitor;

// The dictation pipeline on this desktop: the recording controller over the input backend
// (typing, clipboard, focus, keyboard grab), the sound server's microphone, the recording pill
// with its cues, and the engine. Built once at launch; records nothing until the hotkey is
// held. GUI thread only; everything passed in must outlive it.
class DictationPipeline final : public IRecordingControl, private ISecureInputMonitor {
 public:
  struct Environment {
    Scheduler& scheduler;
    AppModel& model;
    ConfigStore& config;
    AppNotifier& notifier;
    // Typing, clipboard, key state, focus and the grab probe.
    DesktopInput& input;
  };

  explicit DictationPipeline(Environment environment);
  ~DictationPipeline() override;
  DictationPipeline(const DictationPipeline&) = delete;
  DictationPipeline& operator=(const DictationPipeline&) = delete;

  bool dictationEnabled() const override;
  void setDictationEnabled(bool enabled) override;
  ISecureInputMonitor& secureInput() override { return *this; }
  void applyConfig() override;
  void prepareMicrophone() override;

  // The monitor itself, for the help window.
  SecureInputMonitor& secureInputMonitor();

 private:
  const std::optional<SecureInputBlocker>& blocker() const override;
  void tick() override;
  const SecureInputCopy& copy() const override;

  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::shared_ptr<RecordingController> controller_;
};

}  // namespace quorvel
