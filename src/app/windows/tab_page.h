#pragma once

#include <QScrollArea>

#include "app/support/observable.h"

class QVBoxLayout;

namespace quorvel {

// The scrolling page of a settings tab: its parts stacked 20 apart, 32 in from the sides and
// 24 from the top and bottom, as wide as the window, on the window's background. It keeps no
// state: a tab shown again starts at the top.
class TabPage : public QScrollArea {
  Q_OBJECT

 public:
  explicit TabPage(QWidget* parent = nullptr);

  // Below the parts added so far.
  void addWidget(QWidget* widget, Qt::Alignment alignment = {});
  QVBoxLayout* contentLayout() const { return layout_; }

 private:
  void applyColours();

  QVBoxLayout* layout_;  // owned by the content widget
  Observable<bool>::Subscription appearance_;
};

}  // namespace quorvel
