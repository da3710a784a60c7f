// Shows the recording pill in every state, light and dark, over a plain desktop-coloured
// background, and saves the screen around it (and a 3× enlargement) as PNG files.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "demos/support/demo_pictures.h"
#include "app/design/palette.h"
#include "app/desktop/x11_window_manager.h"
#include "app/hud/desktop_hud.h"
#include "app/hud/hud_controller.h"
#include "app/hud/hud_layout.h"
#include "app/support/appearance.h"
#include "app/support/localizer.h"
#include "app/support/qt_scheduler.h"

namespace {

using quorvel::Appearance;
using quorvel::HUDController;

// Stands in for the desktop under the pill.
class Backdrop : public QWidget {
 public:
  // A frameless window that repaints whenever the dark setting changes, so each theme's pictures
  // show that theme's background.
  Backdrop() : QWidget(nullptr, Qt::FramelessWindowHint) {
    appearance_ = Appearance::current().dark.subscribe([this](bool) { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), quorvel::Palette::background().current());
  }

 private:
  // Holds the subscription for as long as the backdrop lives.
  quorvel::Observable<bool>::Subscription appearance_;
};

// Runs the event loop without app.exec(). Each processEvents call waits at most 10 ms, so
// runFor(600) pumps timers and repaints for about 600 ms.
void runFor(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int failure = 0;
  const auto pictures = quorvel::DemoPictures::open(app, argc, argv, failure);
  if (!pictures) return failure;
  // The grab below reads window 0, the X root window, so the program stops unless the platform is
  // xcb.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::fprintf(stderr, "needs an X display (run it under xvfb-run)\n");
    return 2;
  }
  const QDir& out = pictures->folder();
  // No fades: each picture shows the settled pill.
  Appearance::current().reduceMotion.set(true);

  Backdrop backdrop;
  // Covers the whole primary screen, so the margin grabbed around the pill shows the backdrop's
  // colour.
  backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
  backdrop.show();
  QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());

  quorvel::QtScheduler scheduler(&app);
  quorvel::X11WindowManager windowManager;
  quorvel::DesktopHUD hud(scheduler, windowManager);
  HUDController& controller = hud.controller();
  // A mutable counter starting at 0 gives levels between 0 and 1: step 0 gives 0.5, and step 1
  // gives 0.5 + 0.5·sin 0.9, about 0.89.
  const auto levels = [step = 0]() mutable { return static_cast<float>(0.5 + 0.5 * std::sin(step++ * 0.9)); };

  // The recording states pass a start time 65.9 s and 3 s before now; only the second passes a
  // hotkey.
  const std::pair<const char*, std::function<void()>> states[] = {
      {"recording", [&] { controller.showRecording(levels, scheduler.now() - 65.9, std::nullopt); }},
      {"recording-hands-free",
       [&] { controller.showRecording(levels, scheduler.now() - 3, quorvel::Hotkey::rightOption); }},
      {"transcribing", [&] { controller.showTranscribing(); }},
      {"message", [&] { controller.showMessage(QStringLiteral("mic.slash.fill"), QStringLiteral("No speech heard"), std::nullopt, std::nullopt); }},
      {"message-detail",
       [&] {
         controller.showMessage(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Dictation failed"),
                                QStringLiteral("Engine connection failed: <b>timed out</b>"), std::nullopt);
       }},
      {"message-empty-detail",
       [&] { controller.showMessage(QStringLiteral("lock.fill"), QStringLiteral("Typing blocked"), QString(), std::nullopt); }},
      {"message-too-wide",
       [&] {
         controller.showMessage(QStringLiteral("keyboard"),
                                QStringLiteral("A very long message that is wider than the panel and is clipped at both edges"),
                                std::nullopt, std::nullopt);
       }},
  };

  for (const bool dark : {false, true}) {
    Appearance::current().dark.set(dark);
    for (const auto& [name, show] : states) {
      show();
      runFor(600);
      // Takes the visible top-level widget named "hudPanel"; if several match, the last one wins.
      const QWidget* panel = nullptr;
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("hudPanel") && window->isVisible()) panel = window;
      }
      if (!panel) {
        std::fprintf(stderr, "%s: the pill is not on screen\n", name);
        return 1;
      }
      // The panel grown by 20 px on every side: a 300×48 panel at (500,40) gives a 340×88 area at
      // (480,20).
      const QRect area = panel->geometry().adjusted(-20, -20, 20, 20);
      const QImage shot =
          QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
      const QString base = QStringLiteral("hud-%1-%2").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                         QString::fromLatin1(name));
      shot.save(out.filePath(base + QStringLiteral(".png")));
      // FastTransformation copies pixels without smoothing, so a 340×88 grab becomes 1020×264.
      shot.scaled(shot.size() * 3, Qt::KeepAspectRatio, Qt::FastTransformation)
          .save(out.filePath(base + QStringLiteral("@3x.png")));
      // Only the path of the unscaled picture is printed.
      std::printf("%s\n", qPrintable(out.filePath(base + QStringLiteral(".png"))));
    }
    // Hides the pill and waits 100 ms before the pictures of the next theme.
    controller.hide();
    runFor(100);
  }
  return 0;
}
