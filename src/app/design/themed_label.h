#pragma once

#include <QLabel>

#include "app/design/dynamic_color.h"
#include "app/support/observable.h"

namespace quorvel {

// A label in one of the palette's colours, following the appearance. Always plain text: the
// texts shown here may come from outside (engine errors, app names), and a label left to guess
// would render "<img src=…>" as rich text.
class ThemedLabel : public QLabel {
  Q_OBJECT

 public:
  ThemedLabel(const QString& text, const QFont& font, const DynamicColor& colour, bool wraps,
              QWidget* parent = nullptr);

  void setColour(const DynamicColor& colour);
  const DynamicColor& colour() const { return colour_; }

 private:
  void applyColour();

  DynamicColor colour_;
  Observable<bool>::Subscription appearance_;
};

}  // namespace quorvel
