/*
 * Gives each secure-input kind the fixed name the log writes for it.
 */
#include "app/dictation/secure_input_kind.h"

namespace quorvel {

std::string_view SecureInputKind::rawValue() const {
  switch (value_) {
    case browser: return "browser";
    case terminal: return "terminal";
    case passwordPrompt: return "passwordPrompt";
    case otherApp: return "otherApp";
    case unknown: return "unknown";
  }
  // Reached only for a value outside the five cases, and yields an empty view.
  return {};
}

}  // namespace quorvel
