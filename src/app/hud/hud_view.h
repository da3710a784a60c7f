#pragma once

#include <QWidget>

#include <vector>

#include "app/hud/hud_layout.h"
#include "app/support/observable.h"

class QVariantAnimation;

namespace quorvel {

struct HUDModel;

// Paints the pill from the model, redrawing on every change: an opaque capsule in the HUD tint
// with a faint border, and the items HUDLayout places. Everything is drawn as plain text. One
// accessibility element whose name is the pill's combined label.
class HUDView : public QWidget {
  Q_OBJECT

 public:
  explicit HUDView(HUDModel& model, QWidget* parent = nullptr);
  ~HUDView() override;

  // The current layout, in this widget's coordinates.
  const HUDLayout& layout() const { return layout_; }
  // The real fonts' measurements.
  static HUDLayout::Metrics fontMetrics();
  static QFont font(HUDLayout::Font font);

  // Shaped to the pill by a mask (no compositor): paint the tint edge to edge, since the
  // mask's hard edge would show anti-aliased corners against black.
  void setShaped(bool shaped);

  // The recording dot's opacity now (it breathes between 1 and 0.45 unless motion is reduced).
  double dotOpacity() const { return dotOpacity_; }

 Q_SIGNALS:
  // The pill's outline changed (a new state or a longer text).
  void pillChanged(const QRectF& pill);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();
  void updateAnimations();
  HUDLayout::Input input() const;

  HUDModel& model_;  // not owned; outlives the view
  HUDLayout::Metrics metrics_;
  HUDLayout layout_;
  HUDState::Kind shownKind_ = HUDState::Kind::hidden;
  bool shaped_ = false;
  double dotOpacity_ = 1.0;
  double spinnerAngle_ = 0.0;
  QVariantAnimation* dot_;      // owned by the widget
  QVariantAnimation* spinner_;  // owned by the widget
  std::vector<Observable<bool>::Subscription> flags_;
  Observable<HUDState>::Subscription state_;
  Observable<std::vector<float>>::Subscription levels_;
  Observable<double>::Subscription elapsed_;
  Observable<std::optional<Hotkey>>::Subscription handsFree_;
};

}  // namespace quorvel
