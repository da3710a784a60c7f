#pragma once

#include <memory>

#include "app/dictation/secure_input_probe.h"
#include "platform/x11/x11_secure_input.h"

namespace quorvel {

class X11Connection;

class AppIdentity;

// Secure input on $DISPLAY: another client holds the keyboard grab (a grab of our own, a menu
// of ours, never counts). The holder is named by its desktop entry when it is known and is not
// us. GUI thread only.
class SystemSecureInput final : public SecureInputProbe {
 public:
  SystemSecureInput(X11Connection& connection, std::shared_ptr<const AppIdentity> identity);

  // Off when the server cannot be asked: typing then fails on its own and says so.
  bool isEnabled() override;
  std::optional<SecureInputHolder> holder() override;

 private:
  std::shared_ptr<const AppIdentity> identity_;
  X11SecureInput probe_;
};

}  // namespace quorvel
