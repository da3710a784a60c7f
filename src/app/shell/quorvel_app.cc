#include "app/shell/quorvel_app.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "app/design/app_palette.h"
#include "app/selftest/self_test.h"
#include "app/shell/app_icon.h"
#include "app/shell/app_parts.h"
#include "app/shell/log_categories.h"
#include "app/shell/notification_options.h"
#include "app/state/config_store.h"
#include "app/state/login_item.h"
#include "app/support/file_defaults.h"
#include "app/support/localizer.h"
#include "app/support/qt_scheduler.h"
#include "platform/base/private_process.h"
#include "platform/bundle/bundle.h"
#include "platform/desktop/freedesktop_notifications.h"
#include "platform/desktop/single_instance.h"
#include "platform/log/logger.h"
#include "shared/quorvel_identifiers.h"

namespace quorvel {
namespace {

bool hasArgument(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    if (name == argv[i]) return true;
  }
  return false;
}

// Without an X server nothing of the app can work: say so once, where the user sees it.
int reportNoDisplay(int argc, char** argv, const Logger& log) {
  QCoreApplication app(argc, argv);
  Localizer::install(app);
  const QString why = Localizer::tr("Typing needs an X11 session");
  log.error("No X display: %s", why.toStdString());
  std::fprintf(stderr, "Quorvel: %s\n", why.toUtf8().constData());
  FreedesktopNotifications server(QDBusConnection::sessionBus(), notificationOptions());
  QEventLoop loop;
  server.show("no-display", Localizer::tr("Quorvel can't start").toStdString(), why.toStdString(),
              [&loop](const Status&) { loop.quit(); });
  QTimer::singleShot(10'000, &loop, &QEventLoop::quit);  // a server that never answers
  loop.exec();
  return 1;
}

// The pill's placement, the hotkey and typing are X11: under Wayland, go through Xwayland.
// False when Qt is to run on X and `display` found no X server, before Qt would abort on it.
bool chooseXDisplay(const DesktopDisplay& display) {
  if (std::getenv("WAYLAND_DISPLAY") != nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return (platform != nullptr && std::strncmp(platform, "xcb", 3) != 0) || display.answers();
}

int runWithoutDisplay(int argc, char** argv, const Logger& log) {
  // Turning the login item off needs no display (an uninstaller runs it anywhere).
  if (hasArgument(argc, argv, LoginItem::unregisterSwitch)) {
    const QCoreApplication app(argc, argv);
    LoginItem::system().setEnabled(false);
    return 0;
  }
  return reportNoDisplay(argc, argv, log);
}

void setUpApplication(QApplication& app) {
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName(QStringLiteral("Quorvel"));
  QGuiApplication::setDesktopFileName(QString::fromStdString(QuorvelIdentifiers::appBundleID()));
  Localizer::install(app);
  AppPalette::install();
  // Every window, the About tab too, shows the icon the desktop shows for the app.
  const Bundle* bundle = Bundle::main();
  QApplication::setWindowIcon(appIcon(QuorvelIdentifiers::appBundleID(),
                                      bundle != nullptr ? bundle->resource("AppIcon", "svg") : std::nullopt));
}

}  // namespace

int QuorvelApp::run(int argc, char** argv) {
  Logger::setSubsystem(QuorvelIdentifiers::logSubsystem());
  // Before any audio or key exists in it: no other process of the user may trace the app.
  if (const Status made = makeProcessPrivate(); !made.isOk()) {
    std::fprintf(stderr, "Quorvel: %s\n", made.message().c_str());
    return 1;
  }
  if (hasArgument(argc, argv, selfTestSwitch)) return runEngineSelfTest();
  const Logger log(kLogApp);
  // Our own X connection, opened once: it tells whether an X server answers and carries the input.
  DesktopDisplay display = DesktopDisplay::open();
  if (!chooseXDisplay(display)) return runWithoutDisplay(argc, argv, log);

  QApplication app(argc, argv);
  setUpApplication(app);
  QtScheduler scheduler(&app);
  const QDBusConnection bus = QDBusConnection::sessionBus();
  std::unique_ptr<AppParts> parts;
  // The unregister run must reach the login item even while the app runs.
  SingleInstance single(bus, QuorvelIdentifiers::appBundleID());
  if (!hasArgument(argc, argv, LoginItem::unregisterSwitch)) {
    const auto outcome = single.claim([&parts] {
      if (parts) parts->delegate.reopen();
    });
    if (outcome == SingleInstance::Outcome::activated) return 0;
    if (outcome == SingleInstance::Outcome::noBus) log.notice("No session bus: a second launch is not prevented");
  }
  auto configPath = ConfigStore::defaultPath();
  auto defaultsPath = FileDefaults::defaultPath();
  if (!configPath.isOk() || !defaultsPath.isOk()) {
    std::fprintf(stderr, "Quorvel: %s\n", (configPath.isOk() ? defaultsPath.status() : configPath.status()).message().c_str());
    return 1;
  }
  parts = std::make_unique<AppParts>(AppParts::Inputs{.scheduler = scheduler,
                                                      .bus = bus,
                                                      .display = std::move(display),
                                                      .configPath = std::move(configPath).value(),
                                                      .defaultsPath = std::move(defaultsPath).value()});
  QTimer::singleShot(0, &app, [&parts] { parts->delegate.didFinishLaunching(QCoreApplication::arguments()); });
  const int status = QApplication::exec();
  parts.reset();
  return status;
}

}  // namespace quorvel
