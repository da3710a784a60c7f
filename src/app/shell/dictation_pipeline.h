#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/shell/recording_control.h"
#include "app/shell/secure_input_monitoring.h"

namespace quorvel {

class AppIdentity;
class AppModel;
class AppNotifier;
class ConfigStore;
class RecordingController;
class Scheduler;
class SecureInputMonitor;
class X11Connection;

// The dictation pipeline on this desktop: the recording controller over the X server (hotkey
// typing, clipboard, focus, keyboard grab), the sound server's microphone, the recording pill
// with its cues, and the engine. Built once at launch; records nothing until the hotkey is
// held. GUI thread only; everything passed in must outlive it.
class DictationPipeline final : public IRecordingControl, private ISecureInputMonitor {
 public:
  struct Environment {
    Scheduler& scheduler;
    AppModel& model;
    ConfigStore& config;
    AppNotifier& notifier;
    std::shared_ptr<const AppIdentity> identity;
    // The X display's connection for typing, clipboard, focus and the grab probe.
    X11Connection& x11;
    // Hears each modifier event our typing is about to post (the hotkey monitor ignores them).
    std::function<void(std::uint8_t xKeycode, bool press)> injected;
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
  void handleFlags(std::uint64_t flags, std::uint16_t keyCode, double time) override;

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
