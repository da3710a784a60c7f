/*
 * Implements the pill's window: a frameless, input-transparent tool window that holds the HUDView,
 * fades by animating windowOpacity and reshapes whenever the view reports a new pill. fitPill
 * widens or narrows the window around its centre. updateShape masks the window to the capsule when
 * no compositor runs, and orderFront reapplies that shape before showing and raising.
 */
#include "app/hud/hud_panel.h"

#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

#include "app/hud/hud_layout.h"
#include "app/hud/hud_view.h"
#include "app/hud/window_manager.h"

namespace quorvel {

HUDPanel::HUDPanel(HUDModel& model, WindowManager& windowManager)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                           Qt::X11BypassWindowManagerHint),
      windowManager_(windowManager),
      view_(new HUDView(model, this)) {
  setObjectName(QStringLiteral("hudPanel"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(HUDLayout::kPanelSize.toSize());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  // A new pill may need a different width, and the shape must follow the resized panel.
  connect(view_, &HUDView::pillChanged, this, [this] {
    fitPill();
    updateShape();
  });
}

HUDPanel::~HUDPanel() { stopFade(); }

void HUDPanel::fadeTo(double target, double seconds, std::function<void()> done) {
  stopFade();
  // Parented to the panel so it dies with it; DeleteWhenStopped frees it once it finishes or is
  // stopped, and the QPointer in fade_ then clears itself.
  auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
  fade->setStartValue(windowOpacity());
  fade->setEndValue(target);
  // Example: 0.12 s becomes 120 ms, and a negative duration becomes an instant 0 ms fade.
  fade->setDuration(static_cast<int>(std::lround(std::max(0.0, seconds) * 1000)));
  connect(fade, &QPropertyAnimation::finished, this, [done = std::move(done)] {
    if (done) done();
  });
  fade_ = fade;
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void HUDPanel::stopFade() {
  if (!fade_) return;
  // A stopped fade must not report that it ended.
  QObject::disconnect(fade_, nullptr, this, nullptr);
  fade_->stop();
  fade_ = nullptr;
}

void HUDPanel::orderFront() {
  updateShape();
  if (!isVisible()) show();
  raise();
}

void HUDPanel::fitPill() {
  // Without a screen, the current width caps any growth.
  const int maxWidth = screen() ? screen()->availableGeometry().width() : width();
  const int width = HUDLayout::panelWidth(view_->layout().pill.width(), maxWidth);
  if (width == this->width()) return;
  // Example: a 320 px panel at x 800 that grows to 340 keeps its centre at 960 and moves to x 790.
  const int centre = x() + this->width() / 2;
  setFixedSize(width, height());
  move(centre - width / 2, y());
}

void HUDPanel::updateShape() {
  const QRectF pill = view_->layout().pill;
  // With a compositor, or with an empty pill, the mask is cleared and the view is told it is not
  // shaped.
  const bool shaped = !windowManager_.composited() && !pill.isEmpty();
  view_->setShaped(shaped);
  if (!shaped) {
    clearMask();
    return;
  }
  QPainterPath capsule;
  capsule.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
  // Intersected with the window rect so that a pill wider than the panel cannot push the mask
  // beyond the window.
  setMask(QRegion(capsule.toFillPolygon().toPolygon()).intersected(rect()));
}

}  // namespace quorvel
