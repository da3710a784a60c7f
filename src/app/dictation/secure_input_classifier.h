#pragma once

#include <optional>
#include <string>

#include "app/dictation/secure_input_kind.h"

namespace quorvel {

// Tells the kind of a secure-input holder from its identifiers.
struct SecureInputClassifier {
  SecureInputClassifier() = delete;

  // Password prompts, then browsers, then terminals: the first list with an entry equal to the
  // identifier, or that the identifier starts with followed by a ".", ignoring letter case,
  // decides. `bundleID` first, then `wmClass` (prompts often have no desktop entry). Without a holder:
  // unknown; with no identifier on any list: otherApp.
  static SecureInputKind kind(const std::optional<std::string>& bundleID, bool hasHolder,
                              const std::optional<std::string>& wmClass = std::nullopt);
};

}  // namespace quorvel
