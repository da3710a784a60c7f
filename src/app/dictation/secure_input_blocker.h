#pragma once

#include <QString>
#include <optional>

#include "app/dictation/secure_input_holder.h"
#include "app/dictation/secure_input_kind.h"

namespace quorvel {

// Who blocks synthetic typing, as the texts name it. A browser, terminal or other-app blocker
// always has a name that is not blank; an unknown one never has one; a password prompt may.
class SecureInputBlocker {
 public:
  // A blank name counts as none; without a name, anything but a password prompt is unknown.
  explicit SecureInputBlocker(SecureInputKind kind, std::optional<QString> name = std::nullopt);
  // From a probe's holder (none: no holder found).
  static SecureInputBlocker from(const std::optional<SecureInputHolder>& holder);

  SecureInputKind kind() const { return kind_; }
  const std::optional<QString>& name() const { return name_; }
  friend bool operator==(const SecureInputBlocker&, const SecureInputBlocker&) = default;

 private:
  SecureInputKind kind_;
  std::optional<QString> name_;
};

}  // namespace quorvel
