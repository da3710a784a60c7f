#pragma once

#include <filesystem>
#include <string>

#include "app/state/login_registration.h"
#include "platform/desktop/autostart_entry.h"

namespace quorvel {

// The registration as an XDG autostart entry for the app's executable. Never waits for an
// approval: an entry that is there and not switched off is in effect.
class AutostartRegistration final : public LoginRegistration {
 public:
  AutostartRegistration(AutostartEntry entry, std::filesystem::path executable)
      : entry_(std::move(entry)), executable_(std::move(executable)) {}

  Status registerApp() override { return entry_.write(executable_, "Quorvel"); }
  Status unregisterApp() override { return entry_.remove(); }
  State state() const override;
  bool openSettings() override;

 private:
  AutostartEntry entry_;
  std::filesystem::path executable_;
};

}  // namespace quorvel
