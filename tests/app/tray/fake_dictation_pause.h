#pragma once

#include "app/dictation/dictation_pause.h"
#include "app/dictation/recording_controller.h"

namespace quorvel::test {

// The pause switch as the status menu drives it; with a `model`, the pause shows in it as the
// real controller shows it.
class FakeDictationPause final : public DictationPause {
 public:
  explicit FakeDictationPause(AppModel* model = nullptr) : model_(model) {}

  bool dictationEnabled() const override { return enabled; }
  void setDictationEnabled(bool value) override {
    if (value == enabled) return;
    enabled = value;
    if (model_ != nullptr) RecordingController::showPause(*model_, value);
  }

  bool enabled = true;

 private:
  AppModel* model_;
};

}  // namespace quorvel::test
