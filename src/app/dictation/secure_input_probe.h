#pragma once

#include <optional>

#include "app/dictation/secure_input_holder.h"

namespace quorvel {

// Asks the running system, afresh on every call, whether another program holds secure keyboard
// input (synthetic keys would not reach the app in front, or would reach the wrong one) and who.
// GUI thread only.
class SecureInputProbe {
 public:
  virtual ~SecureInputProbe() = default;
  virtual bool isEnabled() = 0;
  // None when the holder cannot be found.
  virtual std::optional<SecureInputHolder> holder() = 0;
};

}  // namespace quorvel
