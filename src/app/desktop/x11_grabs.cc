/*
 * Reports whether another client holds the keyboard grab, and names that client, from the
 * session's grab probe and app identity.
 */
#include "app/desktop/x11_grabs.h"

#include <unistd.h>

#include <utility>

#include "app/desktop/x11_session.h"
#include "platform/desktop/app_identity.h"

namespace quorvel {

bool X11Grabs::isEnabled() {
  // Our own menus grab the keyboard too; they are no password prompt (typing waits for them).
  if (session_.menuOfOursHoldsKeyboard()) return false;
  const auto enabled = session_.grabs().isEnabled();
  // A failed query counts as no grab.
  return enabled.isOk() && enabled.value();
}

std::optional<SecureInputHolder> X11Grabs::holder() {
  const auto facts = session_.grabs().holder();
  // No known pid, or our own process, means no holder to report.
  if (!facts || facts->pid <= 0 || facts->pid == ::getpid()) return std::nullopt;
  SecureInputHolder holder{.pid = facts->pid};
  if (!facts->wmClassClass.empty()) holder.wmClass = facts->wmClassClass;
  const auto& identity = session_.identity();
  // The bundle id is set only when the identity resolves, and the name only when its desktop entry
  // has one.
  if (auto id = identity->resolve(*facts)) {
    if (const DesktopEntry* entry = identity->index()->find(*id); entry != nullptr && !entry->name.empty()) {
      holder.name = QString::fromStdString(entry->name);
    }
    holder.bundleID = std::move(id);
  }
  return holder;
}

}  // namespace quorvel
