#pragma once

#include <memory>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_model.h"
#include "app/state/fake_app_services.h"
#include "app/support/manual_scheduler.h"

namespace quorvel::test {

// Permissions as the test sets them, recording what the windows ask for.
class WindowPermissions final : public Permissions {
 public:
  AccessibilityProbe::Trust accessibilityTrust() override {
    ++reads;
    return accessibility ? AccessibilityProbe::Trust::trusted : untrusted;
  }
  Microphone microphone() override { return mic; }
  void setOnChange(std::function<void()>) override {}
  void requestMicrophoneAccess(std::function<void()> answered) override {
    ++microphoneRequests;
    answered();
  }
  void openPrivacyPane(std::string_view anchor) override { opened.emplace_back(anchor); }

  bool accessibility = true;
  AccessibilityProbe::Trust untrusted = AccessibilityProbe::Trust::noDisplay;  // why not, while not granted
  Microphone mic = Microphone::authorized;
  int microphoneRequests = 0;
  int reads = 0;  // of the Accessibility trust: one per refresh
  std::vector<std::string> opened;
};

// A real app model over fake engine, permissions and running apps.
struct ModelFixture {
  ModelFixture() { model = AppModel::create(engine, permissions, apps, scheduler); }

  void failEngine(const std::string& message) {
    model->startEngine();
    engine->finishWarmUp(EngineClientError::engine(5, message));
    scheduler.runPending();
  }
  void grant(Permissions::Microphone microphone, bool accessibility) {
    permissions->mic = microphone;
    permissions->accessibility = accessibility;
    model->refreshPermissions();
  }

  ManualScheduler scheduler;
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  std::shared_ptr<WindowPermissions> permissions = std::make_shared<WindowPermissions>();
  std::shared_ptr<FakeRunningApps> apps = std::make_shared<FakeRunningApps>();
  std::shared_ptr<AppModel> model;
};

}  // namespace quorvel::test
