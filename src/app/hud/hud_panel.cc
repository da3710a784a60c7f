#include "app/hud/hud_panel.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/hud/hud_layout.h"
#include "app/hud/hud_view.h"

namespace quorvel {
namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// The screen number of DISPLAY (":0.1" → 1).
int displayScreen() {
  const QByteArray display = qgetenv("DISPLAY");
  const qsizetype dot = display.lastIndexOf('.');
  const qsizetype colon = display.lastIndexOf(':');
  if (dot < 0 || dot < colon) return 0;
  return display.mid(dot + 1).toInt();
}

}  // namespace

HUDPanel::HUDPanel(HUDModel& model)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                           Qt::X11BypassWindowManagerHint),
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
  connect(view_, &HUDView::pillChanged, this, [this] {
    fitPill();
    updateShape();
  });
}

HUDPanel::~HUDPanel() { stopFade(); }

void HUDPanel::fadeTo(double target, double seconds, std::function<void()> done) {
  stopFade();
  auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
  fade->setStartValue(windowOpacity());
  fade->setEndValue(target);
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
  const int maxWidth = screen() ? screen()->availableGeometry().width() : width();
  const int width = HUDLayout::panelWidth(view_->layout().pill.width(), maxWidth);
  if (width == this->width()) return;
  const int centre = x() + this->width() / 2;
  setFixedSize(width, height());
  move(centre - width / 2, y());
}

void HUDPanel::updateShape() {
  const QRectF pill = view_->layout().pill;
  const bool shaped = !composited() && !pill.isEmpty();
  view_->setShaped(shaped);
  if (!shaped) {
    clearMask();
    return;
  }
  QPainterPath capsule;
  capsule.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
  setMask(QRegion(capsule.toFillPolygon().toPolygon()).intersected(rect()));
}

bool HUDPanel::composited() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return false;
  xcb_connection_t* connection = x11->connection();
  const std::string name = "_NET_WM_CM_S" + std::to_string(displayScreen());
  const XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  const XcbReply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
  return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace quorvel
