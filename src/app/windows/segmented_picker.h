#pragma once

#include <QWidget>

#include <vector>

#include "app/support/observable.h"

class QAbstractButton;
class QButtonGroup;

namespace quorvel {

// Two or more segments side by side, one selected. `activated(index)` reports the user's
// clicks only. The label (a key) is the accessible name.
class SegmentedPicker : public QWidget {
  Q_OBJECT

 public:
  // `segments` are keys.
  SegmentedPicker(const char* label, const std::vector<const char*>& segments, QWidget* parent = nullptr);

  // Without reporting it.
  void select(int index);
  int selected() const;
  QAbstractButton* segment(int index) const;

 Q_SIGNALS:
  void activated(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QButtonGroup* group_;  // owned by the widget
  Observable<bool>::Subscription appearance_;
};

}  // namespace quorvel
