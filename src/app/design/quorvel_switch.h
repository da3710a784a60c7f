#pragma once

#include <QAbstractButton>

#include "app/support/observable.h"

namespace quorvel {

// An on/off switch. Its label (a key) is not drawn, the row beside it shows the title, but it
// stays the switch's accessible name. `toggled(bool)` reports the user's flips.
class QuorvelSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit QuorvelSwitch(const char* label, QWidget* parent = nullptr);

  QSize sizeHint() const override { return {kWidth, kHeight}; }

  static constexpr int kWidth = 38;
  static constexpr int kHeight = 22;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  Observable<bool>::Subscription appearance_;
};

}  // namespace quorvel
