#pragma once

#include <functional>

#include <QString>
#include <QWidget>

namespace quorvel {

class ThemedLabel;

// One row of the onboarding permission card: the symbol, the title over its explanation, and
// on the right the "Allowed" badge while granted or the row's action (a control built by
// `action`, made afresh on every `set` while not granted). Padded 16 left and right, 13 top
// and bottom; the explanation wraps onto as many lines as it needs.
class PermissionRow : public QWidget {
  Q_OBJECT

 public:
  // `symbol` names a Symbols image ("mic", "accessibility"); `title` and `detail` are keys.
  PermissionRow(const char* symbol, const char* title, const char* detail, bool granted,
                std::function<QWidget*()> action, QWidget* parent = nullptr);

  // Shows `detail` (a key) and the grant; the action is built again while not granted.
  void set(const char* detail, bool granted);

  bool granted() const { return granted_; }
  // The badge while granted, the action's control otherwise.
  QWidget* trailing() const { return trailing_; }
  ThemedLabel* detailLabel() const { return detail_; }

 private:
  class Icon;

  std::function<QWidget*()> action_;
  bool granted_ = false;
  QWidget* topLine_ = nullptr;   // owned by the row
  ThemedLabel* detail_ = nullptr;  // owned by the row
  QWidget* trailing_ = nullptr;  // owned by topLine_
};

}  // namespace quorvel
