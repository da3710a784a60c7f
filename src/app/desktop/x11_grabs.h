#pragma once

#include "app/dictation/secure_input_probe.h"

namespace quorvel {

class X11Session;

// Secure input on X11: another client holds the keyboard grab (a grab of our own, a menu of
// ours, a panel's drawing of our item's menu included, never counts); off when the server
// cannot be asked (typing then fails and says so).
class X11Grabs final : public SecureInputProbe {
 public:
  // `session` must outlive the object.
  explicit X11Grabs(X11Session& session) : session_(session) {}

  bool isEnabled() override;
  // Named by its desktop entry when it is known and is not us.
  std::optional<SecureInputHolder> holder() override;

 private:
  X11Session& session_;
};

}  // namespace quorvel
