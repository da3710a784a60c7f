#pragma once

#include "app/dictation/key_state.h"
#include "platform/x11/x11_key_state.h"

namespace quorvel {

class X11Session;

// The modifier keys held now, as the session's server reports them: none held when it cannot
// be asked.
class X11HeldModifiers final : public KeyState {
 public:
  // `session` must outlive the object.
  explicit X11HeldModifiers(X11Session& session);

  std::uint64_t modifierFlags() const override;

 private:
  mutable X11KeyState keys_;
};

}  // namespace quorvel
