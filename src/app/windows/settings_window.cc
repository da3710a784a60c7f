/*
 * Hosts at most one settings window at a time. Each `show` closes any open window, builds a fresh
 * top-level window around a new SettingsView at the asked-for tab, fixes its size and centres it
 * on the primary screen. The window is tracked through a QPointer that turns null once the window
 * is deleted. The Presence callbacks hear of each activated showing and of each window's
 * destruction.
 */
#include "app/windows/settings_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/support/localizer.h"
#include "app/windows/settings_view.h"

namespace quorvel {

SettingsWindow::SettingsWindow(SettingsDependencies dependencies, Presence presence)
    : dependencies_(std::move(dependencies)), presence_(std::move(presence)) {}

SettingsWindow::~SettingsWindow() {
  if (!window_) return;
  // Cutting every connection first keeps the destroyed lambda, which captures `this`, from calling
  // `presence_.closed` while the host itself is being torn down.
  QObject::disconnect(window_, nullptr, nullptr, nullptr);
  delete window_.data();
}

void SettingsWindow::show(SettingsTab tab, bool activate) {
  // With WA_DeleteOnClose the old window is only scheduled for deletion here, so its destroyed
  // signal arrives after the replacement below is in `window_`.
  close();
  auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                          Qt::CustomizeWindowHint);
  window->setObjectName(QStringLiteral("settingsWindow"));
  window->setWindowTitle(Localizer::tr("Quorvel Settings"));
  window->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new SettingsView(dependencies_, tab));
  window->setFixedSize(SettingsView::kWidth, SettingsView::kHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centres on the available area, e.g. 1920 × 1040 at the origin: (959, 519) minus the rect's
    // centre (319, 293) puts the window at (640, 226).
    window->move(screen->availableGeometry().center() - window->rect().center());
  }
  window_ = window;
  // Also for a window that closes after its replacement opened: the presence forgets each.
  QObject::connect(window, &QObject::destroyed, [this, window] {
    if (presence_.closed) presence_.closed(window);
  });
  auto* closeKey = new QShortcut(QKeySequence::Close, window);
  QObject::connect(closeKey, &QShortcut::activated, window, &QWidget::close);
  // Only an activated showing reaches `shown`; a window shown without activation still reports
  // `closed` when it goes.
  if (activate) {
    if (presence_.shown) presence_.shown(window);
    window->show();
    window->raise();
    window->activateWindow();
  } else {
    window->show();
  }
}

void SettingsWindow::close() {
  if (window_) window_->close();
}

SettingsView* SettingsWindow::view() const {
  return window_ ? window_->findChild<SettingsView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace quorvel
