#pragma once

#include <QWidget>

#include <functional>

#include "app/support/observable.h"
#include "shared/quorvel_config.h"

class QSlider;

namespace quorvel {

class ThemedLabel;

// A slider row with its seconds read-out ("0.25 s"). The slider shows the value it is given
// unchanged; a user's move stores the nearest multiple of 0.05 through `moved`.
class SliderValue : public QWidget {
  Q_OBJECT

 public:
  // `title` is a key: the slider's accessible name.
  SliderValue(const char* title, QuorvelConfig::ClosedRange range, std::function<void(double)> moved,
              QWidget* parent = nullptr);

  // Left alone while the user holds the slider.
  void setValue(double value);
  QSlider* slider() const { return slider_; }

  // The slider works in hundredths of a second.
  static constexpr int kTicksPerSecond = 100;

 private:
  void applyColours();

  QuorvelConfig::ClosedRange range_;
  std::function<void(double)> moved_;
  double value_ = 0;
  QSlider* slider_;        // owned by the widget
  ThemedLabel* readOut_;   // owned by the widget
  Observable<bool>::Subscription appearance_;
};

}  // namespace quorvel
