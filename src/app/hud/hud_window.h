#pragma once

#include <QSize>
#include <QPoint>

#include <functional>

namespace quorvel {

// The pill's window as the controller drives it; the real one is HUDPanel, tests use a fake.
class HUDWindow {
 public:
  virtual ~HUDWindow() = default;

  virtual bool shown() const = 0;
  virtual double alpha() const = 0;
  virtual void setAlpha(double alpha) = 0;
  // Animates the alpha from where it is now to `target`, stopping a running fade first; `done`
  // runs when this fade ends, never when it is stopped.
  virtual void fadeTo(double target, double seconds, std::function<void()> done) = 0;
  virtual void stopFade() = 0;
  // Puts the window on screen above the others without activating anything.
  virtual void orderFront() = 0;
  virtual void orderOut() = 0;
  virtual QSize frameSize() const = 0;
  // Screen coordinates, y growing downwards.
  virtual void moveTo(QPoint topLeft) = 0;
};

}  // namespace quorvel
