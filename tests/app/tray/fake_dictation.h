#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/dictation.h"
#include "fake_dictation_pause.h"

namespace quorvel::test {

// The dictation pipeline as the launch sees it; `calls` lists what was asked of it, in order.
class FakeDictation final : public Dictation {
 public:
  explicit FakeDictation(std::function<void()> permissionNeeded = nullptr, std::vector<std::string>* calls = nullptr)
      : permissionNeeded(std::move(permissionNeeded)), calls_(calls) {}

  DictationPause& pause() override { return pause_; }
  void prepareMicrophone() override {
    if (calls_ != nullptr) calls_->emplace_back("microphone.prepare");
  }

  // What the real controller calls when a dictation was refused for a missing permission.
  std::function<void()> permissionNeeded;

 private:
  FakeDictationPause pause_;
  std::vector<std::string>* calls_;
};

}  // namespace quorvel::test
