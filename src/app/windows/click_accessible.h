#pragma once

#include <QAbstractButton>
#include <QAccessibleWidget>

namespace quorvel {

// A button's element for assistive technology in a role of its own (a page tab, a disclosure),
// named by its text, whose one action is a click: Qt makes a checkable button a check box whose
// "Toggle" flips its state without what a click does.
class ClickAccessible : public QAccessibleWidget {
 public:
  ClickAccessible(QAbstractButton* button, QAccessible::Role role) : QAccessibleWidget(button, role) {}

  QString text(QAccessible::Text t) const override;
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override;

 protected:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

}  // namespace quorvel
