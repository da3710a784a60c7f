/*
 * Hosts one top-level window whose view is rebuilt by the `make_` callback each time `show` finds
 * no window. `show` builds a `Frame`, fills it with the made view, adds Close and Quit shortcuts
 * and sizes it to the screen. Closing the frame does not free it at once: its callback posts
 * `dropWindow` to a later turn through the scheduler. That post reaches the `HostedWindow` only
 * through a weak pointer to `self_`, which the destructor also nulls, so a post that arrives after
 * destruction does nothing. The next `show` then builds a fresh frame and view.
 */
#include "app/shell/hosted_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "app/support/scheduler.h"

namespace quorvel {

class HostedWindow::Frame final : public QWidget {
 public:
  Frame(Chrome chrome, std::function<void()> closing)
      : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
        chrome_(chrome),
        closing_(std::move(closing)) {}

  // As large as the content asks and centred on the screen's free area, but never past it:
  // the window manager's decoration counts, once it is known.
  void fitToScreen() {
    // Example: free area 1920x1050 with a 30 px title bar gives a cap of 1920x1020, so a 640x1200
    // hint becomes 640x1020, and the 640x1050 outer rectangle is centred in the area.
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const QMargins decoration = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    const QSize size = sizeHint().boundedTo(area.size().shrunkBy(decoration));
    setFixedSize(size);
    QRect outer(QPoint(), size.grownBy(decoration));
    outer.moveCenter(area.center());
    move(outer.topLeft());
  }

 protected:
  bool event(QEvent* event) override {
    // The decoration is known only after the window manager framed the window: fit again then.
    if (!framed_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && windowHandle() != nullptr &&
        !windowHandle()->frameMargins().isNull()) {
      // Set before fitting: the move and resize that `fitToScreen` causes come back through here
      // and must not trigger another fit.
      framed_ = true;
      fitToScreen();
    }
    return QWidget::event(event);
  }
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    // With `WA_DeleteOnClose` off, the frame outlives this call until `dropWindow` schedules its
    // deletion.
    closing_();
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Only bare windows have no title bar of their own to drag, so a left press on the background
    // hands the move to the window manager.
    if (chrome_ == Chrome::bare && event->button() == Qt::LeftButton && windowHandle() != nullptr) {
      windowHandle()->startSystemMove();
    }
    QWidget::mousePressEvent(event);
  }

 private:
  Chrome chrome_;
  std::function<void()> closing_;
  bool framed_ = false;
};

HostedWindow::HostedWindow(QString title, Chrome chrome, Make make, Scheduler& scheduler)
    : title_(std::move(title)),
      chrome_(chrome),
      make_(std::move(make)),
      scheduler_(scheduler),
      self_(std::make_shared<HostedWindow*>(this)) {}

HostedWindow::~HostedWindow() {
  *self_ = nullptr;
  dropWindow();
}

void HostedWindow::show(bool activate) {
  if (!window_) {
    std::weak_ptr<HostedWindow*> weak = self_;
    auto* frame = new Frame(chrome_, [this, weak] {
      // Dropped on a later turn: the window is still inside its own close handling.
      scheduler_.post([weak] {
        if (const auto self = weak.lock(); self && *self) (*self)->dropWindow();
      });
    });
    // Deletion goes only through `dropWindow`, which clears `window_` first.
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    frame->setWindowTitle(title_);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout parents the released view to the frame, which then owns it.
    layout->addWidget(make_().release());

    auto* closeAction = new QAction(frame);
    closeAction->setShortcut(QKeySequence::Close);
    QObject::connect(closeAction, &QAction::triggered, frame, &QWidget::close);
    auto* quitAction = new QAction(frame);
    quitAction->setShortcut(QKeySequence::Quit);
    // Queued, so quitting starts after the shortcut's own handling has returned.
    QObject::connect(quitAction, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    frame->addActions({closeAction, quitAction});

    // The layout must be activated first, or `sizeHint` in `fitToScreen` would not yet reflect the
    // view.
    layout->activate();
    frame->fitToScreen();
    window_ = frame;
  }
  window_->show();
  window_->raise();
  if (activate) window_->activateWindow();
}

void HostedWindow::close() {
  if (window_) window_->close();
}

void HostedWindow::dropWindow() {
  if (!window_) return;
  QWidget* window = window_.data();
  // Cleared before deletion is scheduled, so a `show` that comes while deletion is pending builds
  // a new frame instead of reusing the doomed one.
  window_ = nullptr;
  window->hide();
  window->deleteLater();
}

}  // namespace quorvel
