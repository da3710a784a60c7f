#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/tray/status_menu.h"
#include "app/tray/status_presentation.h"
#include "app/support/observable.h"
#include "shared/quorvel_config.h"
#include "platform/log/logger.h"

class QDBusServiceWatcher;
class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace quorvel {

class AppModel;
class DictationPause;
class ConfigStore;
class Scheduler;
class SecureInputMonitor;
class StatusNotifierItem;

// The app's presence in the panel: a status notifier item of our own where a panel's watcher
// runs (its menu served over dbusmenu), an XEmbed tray icon otherwise, whose glyph, title and
// tooltip follow the app state, and whose menu is rebuilt from the state on every opening and
// on every change. A panel that starts after the app gets the item then. GUI thread only; the
// collaborators must outlive it.
class StatusItemController : public QObject {
  Q_OBJECT

 public:
  // `windows`: the rows that open a window show for those the app has. `bus` is where a panel's
  // watcher appears (the session bus).
  StatusItemController(AppModel& model, ConfigStore& config, DictationPause& pause, StatusMenu::Windows windows,
                       SecureInputMonitor& secureInput, Scheduler& scheduler, const QDBusConnection& bus);
  ~StatusItemController() override;

  IconState iconState() const;
  QString statusLine() const;
  // The glyph's description, then the status line, on two lines.
  QString toolTip() const;
  // What the status item shows as its tooltip now (escaped for hosts that read markup).
  QString shownToolTip() const;
  // The glyph, legible on a light panel and a dark one.
  static QIcon glyph(IconState state);

  // Whether a panel shows the icon now, or was asked to.
  bool visible() const;
  // The status notifier item while a panel's watcher hosts it; null with the XEmbed icon.
  const StatusNotifierItem* notifierItem() const { return notifier_.get(); }
  // The menu as it is now, and as the actions see it.
  QMenu& menu() const { return *menu_; }
  // Runs a menu action; `data` is the chosen row's data (chooseHotkey).
  void perform(StatusMenu::Action action, const QString& data = {});

 Q_SIGNALS:
  // The windows the menu opens.
  void openSettings();
  void openPermissions();
  void openAbout();
  void openSecureInputHelp();
  // A panel that draws our item's menu itself opened it (true) or closed it (false): while it
  // is open, the panel holds the keyboard for it.
  void panelMenuShown(bool shown);

 private:
  void updateIcon();
  // Refreshes the permissions and the blocked-typing state first when the menu opens.
  void rebuildMenu(bool opening);
  void makeTrayIcon();
  // Moves the item to the watcher that runs now.
  void showInPanel();
  StatusFacts facts() const;

  AppModel& model_;
  ConfigStore& config_;
  DictationPause& pause_;
  const StatusMenu::Windows windows_;
  SecureInputMonitor& secureInput_;
  Scheduler& scheduler_;
  const Logger log_;
  const QDBusConnection bus_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<StatusNotifierItem> notifier_;
  QDBusServiceWatcher* watcher_ = nullptr;  // child
  Observable<AppModel::Dictation>::Subscription dictation_;
  Observable<AppModel::EngineStatus>::Subscription engine_;
  Observable<AccessibilityProbe::Trust>::Subscription accessibility_;
  Observable<Permissions::Microphone>::Subscription microphone_;
  Observable<bool>::Subscription dark_;
  Observable<QuorvelConfig>::Subscription settings_;  // the hotkey in the tooltip
  // What the icon and the menu show now: a change that leaves them alone sends nothing.
  std::optional<std::pair<IconState, QString>> shownIcon_;
  std::optional<std::vector<StatusMenu::Entry>> shownEntries_;
};

}  // namespace quorvel
