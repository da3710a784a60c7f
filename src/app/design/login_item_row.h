#pragma once

#include <QWidget>

#include "app/design/login_item_control.h"

namespace quorvel {

class CardRow;
class QuorvelSwitch;

// The "Open at login" row: a CardRow whose switch shows and sets the login item, with the
// approval hint below it while the system waits for the user. The row reads the item again
// whenever it is shown and after every flip, so it shows what is really in effect.
class LoginItemRow : public QWidget {
  Q_OBJECT

 public:
  explicit LoginItemRow(LoginItemControl control, QWidget* parent = nullptr);

  // Reads the login item again and rebuilds the row from it.
  void refresh();

  QuorvelSwitch* toggle() const { return toggle_; }
  QWidget* approvalHint() const { return hint_; }
  CardRow* row() const { return row_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  LoginItemControl control_;
  CardRow* row_ = nullptr;          // owned by the widget
  QuorvelSwitch* toggle_ = nullptr;  // owned by the row
  QWidget* hint_ = nullptr;         // owned by the widget; null unless pending
  bool pending_ = false;
};

}  // namespace quorvel
