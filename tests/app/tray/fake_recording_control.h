#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/dictation/recording_controller.h"
#include "app/tray/recording_control.h"
#include "app/tray/secure_input_monitoring.h"

namespace quorvel::test {

// A blocked-typing monitor whose blocker the test sets; `releaseOnTick` ends it at the next tick.
class FakeSecureInput final : public ISecureInputMonitor {
 public:
  const std::optional<SecureInputBlocker>& blocker() const override { return blocker_; }
  void tick() override {
    ++ticks;
    if (releaseOnTick) blocker_.reset();
  }
  const SecureInputCopy& copy() const override { return copy_; }

  std::optional<SecureInputBlocker> blocker_;
  bool releaseOnTick = false;
  int ticks = 0;

 private:
  SecureInputCopy copy_;
};

// The recording controller as the shell sees it; `calls` lists what was asked of it, in order.
class FakeRecordingControl final : public IRecordingControl {
 public:
  // With a `model`, the pause switch shows in it as the real controller shows it.
  explicit FakeRecordingControl(std::vector<std::string>* calls = nullptr, AppModel* model = nullptr)
      : calls_(calls), model_(model) {}

  bool dictationEnabled() const override { return enabled; }
  void setDictationEnabled(bool value) override {
    if (value == enabled) return;
    enabled = value;
    if (model_ != nullptr) RecordingController::showPause(*model_, value);
  }
  ISecureInputMonitor& secureInput() override { return secure; }
  void applyConfig() override { note("applyConfig"); }
  void prepareMicrophone() override { note("microphone.prepare"); }

  bool enabled = true;
  FakeSecureInput secure;

 private:
  void note(const char* what) {
    if (calls_ != nullptr) calls_->emplace_back(what);
  }
  std::vector<std::string>* calls_;
  AppModel* model_;
};

}  // namespace quorvel::test
