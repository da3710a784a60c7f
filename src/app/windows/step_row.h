#pragma once

#include <QWidget>

namespace quorvel {

// One numbered step of the blocked-typing help: the number in a small filled circle, then the
// step's text, wrapping. One element for accessibility.
class StepRow : public QWidget {
  Q_OBJECT

 public:
  StepRow(int number, const QString& text, QWidget* parent = nullptr);
};

}  // namespace quorvel
