/*
 * Treats a keyboard grab held by another client as secure input, ignoring grabs made by this app's
 * own popups and widgets. It describes the holder by pid, its WM_CLASS class and, when the app
 * identity resolves it, its desktop-file ID and display name.
 */
#include "app/shell/system_secure_input.h"

#include <QApplication>
#include <QWidget>
#include <unistd.h>

#include "platform/desktop/app_identity.h"

namespace quorvel {

SystemSecureInput::SystemSecureInput(X11Connection& connection, std::shared_ptr<const AppIdentity> identity)
    : identity_(std::move(identity)), probe_(connection) {}

bool SystemSecureInput::isEnabled() {
  // Our own menus grab the keyboard too; they are no password prompt.
  if (QApplication::activePopupWidget() != nullptr || QWidget::keyboardGrabber() != nullptr) return false;
  const auto enabled = probe_.isEnabled();
  return enabled.isOk() && enabled.value();
}

std::optional<SecureInputHolder> SystemSecureInput::holder() {
  const auto facts = probe_.holder();
  // No holder when the probe names none, its pid is zero or negative, or the grab belongs to this
  // very process.
  if (!facts || facts->pid <= 0 || facts->pid == ::getpid()) return std::nullopt;
  SecureInputHolder holder{.pid = facts->pid};
  if (!facts->wmClassClass.empty()) holder.wmClass = facts->wmClassClass;
  // `bundleID` is set whenever the identity resolves. `name` is set only when the desktop index
  // also has an entry with a non-empty name for that ID.
  if (auto id = identity_->resolve(*facts)) {
    if (const DesktopEntry* entry = identity_->index().find(*id); entry != nullptr && !entry->name.empty()) {
      holder.name = QString::fromStdString(entry->name);
    }
    // `id` is moved only after the index lookup has finished with it.
    holder.bundleID = std::move(id);
  }
  return holder;
}

}  // namespace quorvel
