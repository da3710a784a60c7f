#pragma once

#include <QAbstractButton>

#include "app/support/observable.h"

namespace quorvel {

// The label of a section that opens and closes: a chevron, pointing down while open, and the
// title, both in `text2`, on nothing. Checked while open; for accessibility a button, expanded
// while open, whose action is a click.
class DisclosureLabel : public QAbstractButton {
  Q_OBJECT

 public:
  // `title` is a key.
  explicit DisclosureLabel(const char* title, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  static constexpr int kChevron = 14;
  static constexpr int kSpacing = 4;

  bool keyboardFocus_ = false;
  Observable<bool>::Subscription appearance_;
};

}  // namespace quorvel
