#pragma once

#include <memory>

#include "app/state/accessibility_probe.h"
#include "app/state/microphone_authorization.h"
#include "app/state/microphone_probe.h"
#include "app/state/permissions.h"
#include "app/support/scheduler.h"

namespace quorvel {

// The real Permissions: the input backend's capabilities, the sound server's answer (cached) and
// the fixed-table settings opener.
class SystemPermissions final : public Permissions {
 public:
  // `scheduler`, `accessibility` and `microphone` must outlive the object.
  SystemPermissions(Scheduler& scheduler, AccessibilityProbe& accessibility, MicrophoneProbe& microphone);

  AccessibilityProbe::Trust accessibilityTrust() override;
  Microphone microphone() override;
  void setOnChange(std::function<void()> handler) override;
  // The sound server has no prompt: answers on the next turn.
  void requestMicrophoneAccess(std::function<void()> answered) override;
  void openPrivacyPane(std::string_view anchor) override;

 private:
  Scheduler& scheduler_;
  AccessibilityProbe& accessibility_;
  std::shared_ptr<MicrophoneAuthorization> microphone_;
};

}  // namespace quorvel
