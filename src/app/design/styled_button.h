#pragma once

#include <QAbstractButton>

#include "app/design/quorvel_button_style.h"
#include "app/support/observable.h"

namespace quorvel {

// A push button drawn in a QuorvelButtonStyle. The label is a key, looked up once. The whole
// rectangle, padding included, takes clicks and hover.
class StyledButton : public QAbstractButton {
  Q_OBJECT

 public:
  StyledButton(const char* label, QuorvelButtonStyle style, QWidget* parent = nullptr);

  const QuorvelButtonStyle& style() const { return style_; }
  bool hovering() const { return hovering_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QuorvelButtonStyle style_;
  bool hovering_ = false;
  Observable<bool>::Subscription appearance_;
};

}  // namespace quorvel
