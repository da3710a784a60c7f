#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/dictation/secure_input_blocker.h"

namespace quorvel {

// Every user-visible text about blocked typing. Each is looked up as its English key, then its
// "%@" is filled with the blocker's name, taken literally. A name is used only for a browser,
// terminal or other-app blocker; none means no blocker is known.
struct SecureInputCopy {
  SecureInputCopy();  // the app's tables
  explicit SecureInputCopy(std::function<QString(const char*)> lookup) : localize(std::move(lookup)) {}

  // The HUD warning and the notification title.
  QString title(const std::optional<SecureInputBlocker>& blocker) const;
  // The HUD message after an insertion was refused.
  QString notTyped(const std::optional<SecureInputBlocker>& blocker) const;
  QString notificationBody(const std::optional<SecureInputBlocker>& blocker) const;
  // The status-menu line.
  QString menuItem(const std::optional<SecureInputBlocker>& blocker) const;
  // The help window's explanation and its two steps.
  QString helpWhy(const std::optional<SecureInputBlocker>& blocker) const;
  QStringList helpSteps(const std::optional<SecureInputBlocker>& blocker) const;

  std::function<QString(const char*)> localize;
};

}  // namespace quorvel
