#pragma once

#include <QPointer>
#include <QWidget>

#include "app/hud/hud_window.h"

class QPropertyAnimation;

namespace quorvel {

struct HUDModel;
class HUDView;
class WindowManager;

// The pill's top-level window: 320 × 48, above everything, never focused and never in the way.
// It bypasses the window manager (override-redirect), takes no input at all (empty input shape)
// and is shown without activation, so typed text keeps landing in the user's app. Without a
// compositor, transparency and opacity do nothing on X11: the window is then shaped to the pill
// so no black box shows around it, and fades are instant. It is 320 px wide, wider when the
// pill needs it (up to the screen's width), and keeps its centre when it grows or shrinks.
class HUDPanel : public QWidget, public HUDWindow {
  Q_OBJECT

 public:
  // `windowManager` says whether a compositor runs; it must outlive the panel.
  HUDPanel(HUDModel& model, WindowManager& windowManager);
  ~HUDPanel() override;

  HUDView* view() const { return view_; }

  bool shown() const override { return isVisible(); }
  double alpha() const override { return windowOpacity(); }
  void setAlpha(double alpha) override { setWindowOpacity(alpha); }
  void fadeTo(double target, double seconds, std::function<void()> done) override;
  void stopFade() override;
  void orderFront() override;
  void orderOut() override { hide(); }
  QSize frameSize() const override { return size(); }
  void moveTo(QPoint topLeft) override { move(topLeft); }

 private:
  void updateShape();
  void fitPill();

  WindowManager& windowManager_;
  HUDView* view_;  // owned by the widget
  QPointer<QPropertyAnimation> fade_;
};

}  // namespace quorvel
