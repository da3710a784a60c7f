// Renders the onboarding page in its states (both permissions missing with the microphone never
// asked; ready with a dictation in the box; ready with another dictation app on the same key;
// denied microphone with hands-free off; nothing granted with the other app; no sound server),
// light and dark, and saves them as PNG files for a
// look; a page that scrolls is also saved scrolled to its end. On a real X server it also saves
// the whole screen with the ready page in its window, where the window goes.
#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "demos/support/demo_pictures.h"
#include "app/design/palette.h"
#include "app/shell/hosted_window.h"
#include "app/tray/status_glyph_image.h"
#include "app/state/app_model.h"
#include "app/state/config_store.h"
#include "app/support/appearance.h"
#include "app/support/localizer.h"
#include "app/support/qt_scheduler.h"
#include "app/windows/onboarding_view.h"
#include "app/windows/try_it_box.h"
#include "fake_app_services.h"
#include "fake_file_watcher.h"

using namespace quorvel;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int failure = 0;
  const auto pictures = quorvel::DemoPictures::open(app, argc, argv, failure);
  if (!pictures) return failure;

  QTemporaryDir home;
  const std::filesystem::path root = home.path().toStdString();
  QtScheduler scheduler(&app);
  test::FakeFileWatcher watcher;  // never fires: the file is read once
  ConfigStore store(root / "config.json", scheduler, watcher);
  store.start();

  auto permissions = std::make_shared<test::FakePermissions>();
  auto apps = std::make_shared<test::FakeRunningApps>();
  auto model = AppModel::create(std::make_shared<test::FakeEngine>(), permissions, apps, scheduler);

  OnboardingDependencies dependencies;
  dependencies.config = &store;
  dependencies.model = model.get();
  dependencies.scheduler = &scheduler;
  bool loginEnabled = false;
  dependencies.loginItem = {[&] { return loginEnabled; }, [&](bool on) { loginEnabled = on; }, [] { return false; }, [] {}};
  dependencies.idleGlyph = [](const QColor& foreground, qreal scale) {
    return StatusGlyphImage::render(IconState::idle, foreground, Palette::record().current(), scale);
  };

  struct Case {
    const char* name;
    Permissions::Microphone microphone;
    bool accessibility;
    bool conflict;
    bool handsFree;
    const char* text;
    bool focus;
  };
  const Case cases[] = {
      {"not-ready", Permissions::Microphone::notDetermined, false, false, true, "", false},
      {"ready", Permissions::Microphone::authorized, true, false, true, "Testing, one, two, three", true},
      {"conflict", Permissions::Microphone::authorized, true, true, true, "", false},
      {"denied-no-hands-free", Permissions::Microphone::denied, true, false, false, "", false},
      {"not-ready-conflict", Permissions::Microphone::notDetermined, false, true, true, "", false},
      {"no-sound-server", Permissions::Microphone::unknown, true, false, true, "", false},
  };
  bool ok = true;
  for (const bool dark : {false, true}) {
    Appearance::current().dark.set(dark);
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    for (const Case& c : cases) {
      // No event loop runs here: the timers the last page cancelled go now, not at its next turn.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      permissions->mic = c.microphone;
      permissions->accessibility = c.accessibility;
      apps->ids = c.conflict ? AppModel::conflictingAppIDs() : std::vector<std::string>{};
      store.update([&](QuorvelConfig& config) {
        config.hotkey = Hotkey::rightCommand;
        config.handsFree = c.handsFree;
      });
      model->refreshPermissions();
      OnboardingView view(dependencies, [] {});
      view.tryItBox()->setText(QString::fromUtf8(c.text));
      view.resize(view.sizeHint());  // as its window does
      view.show();
      if (c.focus) {
        view.activateWindow();
        view.tryItBox()->editor()->setFocus();
      }
      const QString name = QStringLiteral("onboarding-%1-%2").arg(QString::fromLatin1(c.name), theme);
      ok = pictures->save(view, name) && ok;
      if (view.scrolls()) {
        view.scrollArea()->verticalScrollBar()->setValue(view.scrollArea()->verticalScrollBar()->maximum());
        ok = pictures->save(view, name + QStringLiteral("-scrolled")) && ok;
      }
    }
  }
  // The ready page and the tallest one in their window on this screen, as a user sees them: the
  // whole screen, its panel's work area (when a window manager or the caller marked one) left
  // free.
  for (const int hosted : {1, 4}) {
    const Case& c = cases[hosted];
    permissions->mic = c.microphone;
    permissions->accessibility = c.accessibility;
    apps->ids = c.conflict ? AppModel::conflictingAppIDs() : std::vector<std::string>{};
    model->refreshPermissions();
    for (const bool dark : {false, true}) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      Appearance::current().dark.set(dark);
      HostedWindow host(Localizer::tr("Welcome to Quorvel"), HostedWindow::Chrome::bare,
                        [&] { return std::make_unique<OnboardingView>(dependencies, [] {}); }, scheduler);
      host.show(true);
      DemoPictures::settle();
      // The keyboard on a primary button, so that its focus ring shows.
      const char* focused = c.microphone == Permissions::Microphone::authorized && c.accessibility
                                ? "onboarding.done"
                                : "onboarding.switchToRightOption";
      if (auto* button = host.window()->findChild<QWidget*>(QString::fromLatin1(focused))) button->setFocus(Qt::TabFocusReason);
      DemoPictures::settle();
      QScreen* screen = host.window()->screen();
      const QString file = pictures->folder().filePath(QStringLiteral("onboarding-hosted-%1-%2.png")
                                                           .arg(QString::fromLatin1(c.name), dark ? QStringLiteral("dark")
                                                                                                  : QStringLiteral("light")));
      ok = screen->grabWindow(0).save(file) && ok;
      const QRect area = screen->availableGeometry();
      const QRect frame = host.window()->frameGeometry();
      std::printf("%s: work area %d,%d %dx%d, window %d,%d %dx%d\n", qPrintable(file), area.x(), area.y(), area.width(),
                  area.height(), frame.x(), frame.y(), frame.width(), frame.height());
      host.dropWindow();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  return ok ? 0 : 1;
}
