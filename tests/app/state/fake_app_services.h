/*
 * Fakes of the engine, permission and running-app services that record what the code under test
 * asks for and let the test push changes back. Each fake keeps the handler it is given in a public
 * field. The test's report, finishWarmUp or set, or a direct call of onChange or pendingAnswer,
 * then plays the part of the system answering. Counters such as warmUps, reads and requests show
 * how often each call was made.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/state/engine_control.h"
#include "app/state/permissions.h"
#include "app/state/running_apps.h"

namespace quorvel::test {

// An engine the test reports states and warm-up results for, as the client's thread would.
class FakeEngine final : public EngineControl {
 public:
  std::shared_ptr<EngineClient> client() const override { return nullptr; }
  void setStateHandler(EngineClient::StateHandler handler) override { stateHandler = std::move(handler); }
  void warmUp(WarmUpDone done) override {
    ++warmUps;
    warmUpDone = std::move(done);
  }

  // A state reported before setStateHandler is dropped.
  void report(EngineClient::State state, const std::optional<EngineInfo>& info = std::nullopt) {
    if (stateHandler) stateHandler(state, info);
  }
  void finishWarmUp(EngineClientResult<EngineInfo> result) {
    // Clears the stored callback before calling it, so a warmUp made from inside the callback
    // keeps its new one; with no warm-up pending this throws std::bad_function_call.
    auto done = std::move(warmUpDone);
    warmUpDone = nullptr;
    done(std::move(result));
  }

  EngineClient::StateHandler stateHandler;
  WarmUpDone warmUpDone;
  int warmUps = 0;
};

class FakePermissions final : public Permissions {
 public:
  AccessibilityProbe::Trust accessibilityTrust() override {
    ++reads;
    return accessibility ? AccessibilityProbe::Trust::trusted : untrusted;
  }
  Microphone microphone() override { return mic; }
  void setOnChange(std::function<void()> handler) override { onChange = std::move(handler); }
  void requestMicrophoneAccess(std::function<void()> answered) override {
    ++requests;
    pendingAnswer = std::move(answered);
  }
  void openPrivacyPane(std::string_view anchor) override { opened.emplace_back(anchor); }

  bool accessibility = true;
  AccessibilityProbe::Trust untrusted = AccessibilityProbe::Trust::noDisplay;  // why not, while not granted
  Microphone mic = Microphone::authorized;
  int reads = 0;
  int requests = 0;
  std::function<void()> onChange;
  std::function<void()> pendingAnswer;
  std::vector<std::string> opened;
};

class FakeRunningApps final : public RunningApps {
 public:
  std::vector<std::string> desktopFileIDs() override { return ids; }
  void setOnChange(std::function<void()> handler) override { onChange = std::move(handler); }

  // An app starts or quits.
  void set(std::vector<std::string> running) {
    // The list is replaced before onChange runs, so a handler reading desktopFileIDs sees the new
    // apps.
    ids = std::move(running);
    if (onChange) onChange();
  }

  std::vector<std::string> ids;
  std::function<void()> onChange;
};

}  // namespace quorvel::test
