#pragma once

#include <string>
#include <vector>

#include "app/dictation/recording_controller.h"
#include "app/tray/recording_control.h"

namespace quorvel::test {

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
  void applyConfig() override { note("applyConfig"); }
  void prepareMicrophone() override { note("microphone.prepare"); }

  bool enabled = true;

 private:
  void note(const char* what) {
    if (calls_ != nullptr) calls_->emplace_back(what);
  }
  std::vector<std::string>* calls_;
  AppModel* model_;
};

}  // namespace quorvel::test
