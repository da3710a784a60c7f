#pragma once

#include "app/shell/recording_control.h"
#include "app/shell/secure_input_monitoring.h"
#include "app/shell/window_factory.h"

namespace quorvel {

// Stand-ins until the dictation pipeline and the settings windows are wired in: dictation can
// be paused and resumed but never records, typing is never blocked, and each window shows
// only its title.
class PlaceholderRecordingControl final : public IRecordingControl, private ISecureInputMonitor {
 public:
  bool dictationEnabled() const override { return enabled_; }
  void setDictationEnabled(bool enabled) override { enabled_ = enabled; }
  ISecureInputMonitor& secureInput() override { return *this; }
  void applyConfig() override {}
  void prepareMicrophone() override {}
  void handleFlags(std::uint64_t, std::uint16_t, double) override {}

 private:
  const std::optional<SecureInputBlocker>& blocker() const override { return none_; }
  void tick() override {}
  const SecureInputCopy& copy() const override { return copy_; }

  bool enabled_ = true;
  std::optional<SecureInputBlocker> none_;
  SecureInputCopy copy_;
};

class PlaceholderWindows final : public WindowFactory {
 public:
  std::unique_ptr<QWidget> settings(SettingsTab tab) override;
  std::unique_ptr<QWidget> onboarding(std::function<void()> done) override;
  std::unique_ptr<QWidget> secureInputHelp(std::function<void()> close) override;
};

}  // namespace quorvel
