/*
 * Reports a button under a given role, named by its text when it has no name of its own, with
 * press as its only action, which is ignored while the button is disabled.
 */
#include "app/windows/click_accessible.h"

namespace quorvel {

QString ClickAccessible::text(QAccessible::Text t) const {
  const QString own = QAccessibleWidget::text(t);
  return t == QAccessible::Name && own.isEmpty() ? button()->text() : own;
}

void ClickAccessible::doAction(const QString& action) {
  if (action == pressAction() && button()->isEnabled()) button()->click();
}

}  // namespace quorvel
