/*
 * Builds the app's object graph in the member order of AppParts, giving each part those made
 * before it. The engine client reconnects on its own. The model sees the engine, the permissions
 * over the desktop's probes, and the running apps that conflict. The delegate gets references to
 * the parts plus callbacks that reach back through this object: they build the dictation pipeline,
 * pass the panel's menu state to the desktop, report whether the status item shows, and quit the
 * event loop.
 */
#include "app/shell/app_parts.h"

#include <QCoreApplication>

#include "app/shell/dictation_pipeline.h"
#include "app/shell/notification_options.h"
#include "app/state/engine_client_control.h"
#include "app/state/system_permissions.h"
#include "app/tray/status_item_controller.h"
#include "platform/desktop/app_identity.h"
#include "platform/desktop/desktop_entry_catalog.h"
#include "platform/desktop/freedesktop_notifications.h"
#include "platform/desktop/notification_memory.h"
#include "platform/desktop/xdg_dirs.h"
#include "shared/engine_xpc.h"

namespace quorvel {
namespace {

std::unique_ptr<FreedesktopNotifications> notificationServer(const QDBusConnection& bus) {
  FreedesktopNotifications::Options options = notificationOptions();
  // The notification server keeps its memory in the default file.
  options.memoryFile = NotificationMemory::defaultPath();
  return std::make_unique<FreedesktopNotifications>(bus, std::move(options));
}

}  // namespace

// Members are initialized in declaration order, not the order written here. config takes watcher,
// which is declared just before it, and secureInput takes the poster made one member earlier.
AppParts::AppParts(Inputs inputs)
    : appearance(inputs.bus),
      engine(std::make_shared<EngineClientControl>(EngineClient::create(EngineXPC::serviceName(), /*autoReconnect=*/true))),
      identity(std::make_shared<const AppIdentity>(std::make_shared<const DesktopEntryCatalog>(XdgDirs::dataDirs()))),
      desktop(std::move(inputs.display), inputs.scheduler, identity),
      model(AppModel::create(
          engine, std::make_shared<SystemPermissions>(inputs.scheduler, desktop.accessibility(), desktop.microphoneProbe()),
          desktop.runningApps(inputs.bus, AppModel::conflictingAppIDs()), inputs.scheduler)),
      config(std::move(inputs.configPath), inputs.scheduler, watcher),
      notifier(inputs.scheduler, notificationServer(inputs.bus)),
      defaults(std::move(inputs.defaultsPath)),
      loginItem(LoginItem::system()),
      secureNotifier(notifier.poster(AppNotifier::Topic::secureInput)),
      secureInput(desktop.grabs(), *secureNotifier, inputs.scheduler),
      windows(*model, config, inputs.scheduler, loginItem, secureInput, identity),
      delegate(AppDelegate::Parts{
          .scheduler = inputs.scheduler,
          .model = *model,
          .config = config,
          .notifier = notifier,
          .defaults = defaults,
          .hotkeys = desktop.hotkeys(),
          .secureInput = secureInput,
          .windows = windows,
          .bus = inputs.bus,
          .unregisterLoginItem = [this](const QStringList& arguments) { return loginItem.handleUnregisterSwitch(arguments); },
          .makePipeline =
              [this, &scheduler = inputs.scheduler](std::function<void()> permissionNeeded) -> std::unique_ptr<Dictation> {
            // Called by the delegate during launch. The pipeline keeps references into these
            // members and the scheduler, so they must outlive it.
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
          .panelMenuShown = [this](bool shown) { desktop.setPanelMenuShown(shown); },
          .trayAvailable = [this] { return delegate.statusItem() != nullptr && delegate.statusItem()->visible(); },
          .quit = [] { QCoreApplication::quit(); },
      }) {}

}  // namespace quorvel
