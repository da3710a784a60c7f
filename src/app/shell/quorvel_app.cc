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
#include "app/desktop/desktop.h"
#include "app/dictation/secure_input_monitor.h"
#include "app/selftest/self_test.h"
#include "app/shell/app_delegate.h"
#include "app/shell/app_icon.h"
#include "app/shell/app_windows.h"
#include "app/shell/dictation_pipeline.h"
#include "app/shell/log_categories.h"
#include "app/tray/status_item_controller.h"
#include "app/state/app_model.h"
#include "app/state/app_notifier.h"
#include "app/state/config_store.h"
#include "app/state/engine_client_control.h"
#include "app/state/inotify_file_watcher.h"
#include "app/state/login_item.h"
#include "app/state/system_appearance.h"
#include "app/state/system_permissions.h"
#include "app/support/file_defaults.h"
#include "app/support/localizer.h"
#include "app/support/notification_posting.h"
#include "app/support/qt_scheduler.h"
#include "platform/base/private_process.h"
#include "platform/bundle/bundle.h"
#include "platform/desktop/app_identity.h"
#include "platform/desktop/desktop_entry_catalog.h"
#include "platform/desktop/freedesktop_notifications.h"
#include "platform/desktop/notification_memory.h"
#include "platform/desktop/single_instance.h"
#include "platform/desktop/xdg_dirs.h"
#include "platform/log/logger.h"
#include "shared/engine_xpc.h"
#include "shared/quorvel_identifiers.h"

namespace quorvel {
namespace {

bool hasArgument(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    if (name == argv[i]) return true;
  }
  return false;
}

FreedesktopNotifications::Options notificationOptions() {
  return {.appName = "Quorvel", .desktopEntry = QuorvelIdentifiers::appBundleID(), .icon = QuorvelIdentifiers::appBundleID()};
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
  std::unique_ptr<AppDelegate> delegate;

  // The unregister run must reach the login item even while the app runs.
  SingleInstance single(bus, QuorvelIdentifiers::appBundleID());
  if (!hasArgument(argc, argv, LoginItem::unregisterSwitch)) {
    const auto outcome = single.claim([&delegate] {
      if (delegate) delegate->reopen();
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

  const SystemAppearance appearance(bus);
  auto engine = std::make_shared<EngineClientControl>(EngineClient::create(EngineXPC::serviceName(), /*autoReconnect=*/true));
  // The installed apps as they are at each question: one installed while the app runs counts.
  auto identity = std::make_shared<const AppIdentity>(std::make_shared<const DesktopEntryCatalog>(XdgDirs::dataDirs()));
  // Chosen once: the X parts over the connection opened before Qt (or those that say why
  // nothing can be typed), and the app's one client of the sound server.
  Desktop desktop(std::move(display), scheduler, identity);
  auto permissions = std::make_shared<SystemPermissions>(scheduler, desktop.accessibility(), desktop.microphoneProbe());
  const auto model = AppModel::create(engine, std::move(permissions),
                                      desktop.runningApps(bus, AppModel::conflictingAppIDs()), scheduler);
  InotifyFileWatcher watcher;
  ConfigStore config(std::move(configPath).value(), scheduler, watcher);
  FreedesktopNotifications::Options notifications = notificationOptions();
  notifications.memoryFile = NotificationMemory::defaultPath();
  AppNotifier notifier(scheduler, std::make_unique<FreedesktopNotifications>(bus, std::move(notifications)));
  FileDefaults defaults(std::move(defaultsPath).value());
  LoginItem loginItem = LoginItem::system();
  // One monitor of blocked typing for the dictation, the status menu and the help window.
  const std::unique_ptr<NotificationPosting> secureNotifier = notifier.poster(AppNotifier::Topic::secureInput);
  SecureInputMonitor secureInput(desktop.grabs(), *secureNotifier, scheduler);
  AppWindows windows(*model, config, scheduler, loginItem, secureInput, identity);

  delegate = std::make_unique<AppDelegate>(AppDelegate::Parts{
      .scheduler = scheduler,
      .model = *model,
      .config = config,
      .notifier = notifier,
      .defaults = defaults,
      .hotkeys = desktop.hotkeys(),
      .secureInput = secureInput,
      .windows = windows,
      .bus = bus,
      .unregisterLoginItem = [&loginItem](const QStringList& arguments) { return loginItem.handleUnregisterSwitch(arguments); },
      .makePipeline =
          [&](std::function<void()> permissionNeeded) -> std::unique_ptr<Dictation> {
            return std::make_unique<DictationPipeline>(DictationPipeline::Environment{
                .scheduler = scheduler,
                .model = *model,
                .config = config,
                .notifier = notifier,
                .desktop = desktop,
                .secureInput = secureInput,
                .permissionNeeded = std::move(permissionNeeded),
            });
          },
      .panelMenuShown = [&desktop](bool shown) { desktop.setPanelMenuShown(shown); },
      .trayAvailable = [&delegate] { return delegate->statusItem() != nullptr && delegate->statusItem()->visible(); },
      .quit = [] { QCoreApplication::quit(); },
  });
  QTimer::singleShot(0, &app, [&] { delegate->didFinishLaunching(QCoreApplication::arguments()); });
  const int status = QApplication::exec();
  delegate.reset();
  return status;
}

}  // namespace quorvel
