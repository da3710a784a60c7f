#pragma once

#include <QWidget>

#include "app/support/observable.h"

class QVBoxLayout;

namespace quorvel {

// A rounded card (radius 12) in `surface` with a 1 px `line` border drawn over its content.
// Rows and dividers stack in it with no spacing and bring their own padding.
class Card : public QWidget {
  Q_OBJECT

 public:
  explicit Card(QWidget* parent = nullptr);

  void addWidget(QWidget* widget);
  QVBoxLayout* contentLayout() const { return layout_; }

  static constexpr double kRadius = 12;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  // Made in the constructor's body: child events arrive while they are made.
  QVBoxLayout* layout_ = nullptr;  // owned by the widget
  QWidget* border_ = nullptr;      // owned by the widget; kept above the content
  Observable<bool>::Subscription appearance_;
};

}  // namespace quorvel
