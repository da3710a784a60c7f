#pragma once

#include <memory>

#include "app/state/microphone_authorization.h"
#include "app/state/permissions.h"
#include "app/support/scheduler.h"

namespace quorvel {

// The real Permissions: the X display's capabilities, the sound server's answer (cached) and
// the fixed-table settings opener.
class SystemPermissions final : public Permissions {
 public:
  // `scheduler` must outlive the object.
  explicit SystemPermissions(Scheduler& scheduler);

  bool accessibilityGranted() override;
  Microphone microphone() override;
  void setOnChange(std::function<void()> handler) override;
  // The sound server has no prompt: answers on the next turn.
  void requestMicrophoneAccess(std::function<void()> answered) override;
  void openPrivacyPane(std::string_view anchor) override;

 private:
  Scheduler& scheduler_;
  std::shared_ptr<MicrophoneAuthorization> microphone_;
};

}  // namespace quorvel
