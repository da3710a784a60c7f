/*
 * Builds a secure-input blocker whose kind and name agree, either directly or from a probe's
 * holder.
 */
#include "app/dictation/secure_input_blocker.h"

#include "app/dictation/secure_input_classifier.h"

namespace quorvel {

SecureInputBlocker::SecureInputBlocker(SecureInputKind kind, std::optional<QString> name)
    : kind_(kind), name_(std::move(name)) {
  // The order of these steps matters. A browser named "  " first loses its blank name, then
  // becomes unknown for lack of one.
  if (name_ && name_->trimmed().isEmpty()) name_.reset();
  if (!name_ && kind_ != SecureInputKind::passwordPrompt) kind_ = SecureInputKind::unknown;
  if (kind_ == SecureInputKind::unknown) name_.reset();
}

SecureInputBlocker SecureInputBlocker::from(const std::optional<SecureInputHolder>& holder) {
  if (!holder) return SecureInputBlocker(SecureInputKind::unknown);
  // The holder exists here, so the classifier is told it has one.
  return SecureInputBlocker(SecureInputClassifier::kind(holder->bundleID, true, holder->wmClass),
                            holder->name);
}

}  // namespace quorvel
