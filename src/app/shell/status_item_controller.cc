/*
 * Shows the app's state as a system tray icon with a context menu. The constructor subscribes to
 * model, config and appearance values. Each change posts a redraw that repaints the glyph and
 * tooltip and rebuilds the menu from `StatusMenu::build`. The menu is also rebuilt just before it
 * opens, after permissions are refreshed. Menu items route through `perform`, which applies each
 * action to the recording controller, the config, the model or one of the optional open callbacks.
 * The tray icon is recreated when a status notifier watcher registers, and it keeps the same menu.
 */
#include "app/shell/status_item_controller.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

#include "app/design/palette.h"
#include "app/design/symbols.h"
#include "app/shell/recording_control.h"
#include "app/shell/secure_input_monitoring.h"
#include "app/shell/status_glyph_image.h"
#include "app/shell/transcript_clipboard.h"
#include "app/state/app_model.h"
#include "app/state/config_store.h"
#include "app/support/appearance.h"
#include "app/support/scheduler.h"

namespace quorvel {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// The return after the switch also catches values outside the enum, which get the `text3` colour.
const DynamicColor& dotColour(DotRole role) {
  switch (role) {
    case DotRole::success: return Palette::success();
    case DotRole::record: return Palette::record();
    case DotRole::warning: return Palette::warning();
    case DotRole::text3: break;
  }
  return Palette::text3();
}

// A 16 px transparent pixmap with an 8 px disc centred at 4..12.
QIcon dotIcon(DotRole role) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(dotColour(role).current());
  painter.drawEllipse(QRectF(4, 4, 8, 8));
  return QIcon(pixmap);
}

// Recursive: a submenu's entries are added first, and then all of its actions join one exclusive
// group, so only one checkable hotkey can stay checked.
void addEntries(QMenu& menu, const std::vector<StatusMenu::Entry>& entries, StatusItemController& owner) {
  using Kind = StatusMenu::Entry::Kind;
  for (const auto& entry : entries) {
    switch (entry.kind) {
      case Kind::separator: menu.addSeparator(); break;
      case Kind::header: {
        QAction* header = menu.addAction(dotIcon(entry.dot), entry.title);
        header->setEnabled(false);
        break;
      }
      case Kind::submenu: {
        QMenu* sub = menu.addMenu(entry.title);
        auto* group = new QActionGroup(sub);
        group->setExclusive(true);
        addEntries(*sub, entry.children, owner);
        for (QAction* action : sub->actions()) group->addAction(action);
        break;
      }
      case Kind::item: {
        QAction* action = menu.addAction(entry.title);
        if (!entry.symbol.isEmpty() && Symbols::has(entry.symbol)) {
          action->setIcon(QIcon(Symbols::icon(entry.symbol, Palette::warning().current(), 16)));
        }
        if (!entry.shortcut.isEmpty()) action->setShortcut(QKeySequence(entry.shortcut));
        // Only hotkey choices are checkable; their data carries the hotkey's raw value, which
        // `perform` parses back.
        if (entry.action == StatusMenu::Action::chooseHotkey) {
          action->setCheckable(true);
          action->setChecked(entry.checked);
          action->setData(entry.data);
        }
        // Action and data are captured by value because `entries` is a temporary; using the owner
        // as context ends the connection with the controller.
        QObject::connect(action, &QAction::triggered, &owner,
                         [&owner, what = entry.action, data = entry.data] { owner.perform(what, data); });
        break;
      }
    }
  }
}

}  // namespace

StatusItemController::StatusItemController(AppModel& model, ConfigStore& config, IRecordingControl& controller,
                                           Scheduler& scheduler, const QDBusConnection& bus)
    : model_(model),
      config_(config),
      controller_(controller),
      scheduler_(scheduler),
      log_("app"),
      menu_(std::make_unique<QMenu>()) {
  // The menu is rebuilt fresh each time it opens, which also refreshes permissions and the
  // secure-input state.
  connect(menu_.get(), &QMenu::aboutToShow, this, [this] { rebuildMenu(/*opening=*/true); });

  // Each change is seen on a later turn, once every value of the same change is in.
  auto redraw = [this, self = QPointer<StatusItemController>(this)](const auto&) {
    scheduler_.post([self] {
      // A post that arrives after the controller is destroyed finds the `QPointer` null and stops.
      if (!self) return;
      self->updateIcon();
      self->rebuildMenu(/*opening=*/false);
    });
  };
  dictation_ = model_.dictation().subscribe(redraw);
  engine_ = model_.engineStatus().subscribe(redraw);
  accessibility_ = model_.accessibilityGranted().subscribe(redraw);
  microphone_ = model_.microphone().subscribe(redraw);
  dark_ = Appearance::current().dark.subscribe(redraw);
  settings_ = config_.config().subscribe(redraw);

  // A panel that starts later registers its watcher: the icon must be made again to reach it.
  watcher_ = new QDBusServiceWatcher(QString::fromLatin1(kWatcherName), bus,
                                     QDBusServiceWatcher::WatchForRegistration, this);
  connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
    log_.info("A status notifier host appeared; showing the status item there");
    // A new `QSystemTrayIcon` registers with whichever host is now present.
    makeTrayIcon();
  });
  // The menu is built first, so the first icon carries populated rows.
  rebuildMenu(/*opening=*/false);
  makeTrayIcon();
}

StatusItemController::~StatusItemController() = default;

// Read anew on every call, so `iconState` and `statusLine` always reflect the current model and
// configured hotkey.
StatusFacts StatusItemController::facts() const { return StatusFacts::of(model_, config_.config().get().hotkey); }

IconState StatusItemController::iconState() const { return StatusPresentation::iconState(facts()); }

QString StatusItemController::statusLine() const { return StatusPresentation::statusLine(facts()); }

QIcon StatusItemController::glyph(IconState state) {
  // The panel's colour is not the app's theme: a dark panel is common under a light theme.
  const QColor red = Palette::record().resolve(/*dark=*/false);
  // Renders 1x and 2x pixmaps so the host can pick the sharper one for its density. The light
  // variant of red is used whatever the app's theme is.
  QIcon icon;
  for (const qreal scale : {1.0, 2.0}) {
    icon.addPixmap(QPixmap::fromImage(StatusGlyphImage::renderForPanel(state, red, scale)));
  }
  return icon;
}

QString StatusItemController::toolTip() const {
  // The tooltip is all a status notifier item carries in words: hosts read its title as the
  // item's accessible name, so it leads with the glyph's description.
  return StatusPresentation::description(iconState()) + QLatin1Char('\n') + statusLine();
}

QString StatusItemController::shownToolTip() const { return tray_ ? tray_->toolTip() : QString(); }

// True only when the icon exists, was shown and a system tray is available.
bool StatusItemController::visible() const { return tray_ && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable(); }

void StatusItemController::makeTrayIcon() {
  // The old icon and its connections are destroyed before the new one is made; `menu_` stays owned
  // here and is shared between icons.
  tray_.reset();
  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setContextMenu(menu_.get());
  updateIcon();
  tray_->show();
  // Some hosts open the menu on a left click.
  connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // The `tray_` check guards against a signal from an icon being replaced.
    if (reason == QSystemTrayIcon::Trigger && tray_) tray_->contextMenu()->popup(QCursor::pos());
  });
}

void StatusItemController::updateIcon() {
  if (!tray_) return;
  tray_->setIcon(glyph(iconState()));
  // Tooltips may be read as markup by the host.
  tray_->setToolTip(toolTip().toHtmlEscaped());
}

void StatusItemController::rebuildMenu(bool opening) {
  ISecureInputMonitor& secureInput = controller_.secureInput();
  if (opening) {
    // Permissions are refreshed only when the menu opens, not on every model-driven redraw.
    model_.refreshPermissions();
    // A blocker released just now leaves the menu at once.
    if (secureInput.blocker()) secureInput.tick();
  }
  const auto& conflict = model_.conflictingApp().get();
  StatusMenu::Input input{
      .facts = facts(),
      .blocker = secureInput.blocker(),
      .copy = &secureInput.copy(),
      .conflictingApp = conflict ? std::optional(QString::fromStdString(*conflict)) : std::nullopt,
      .settingsWarnings = !config_.warnings().get().empty(),
      .hasLastTranscript = model_.lastTranscript().get().has_value(),
      .dictationEnabled = controller_.dictationEnabled(),
      .hasOpenSettings = static_cast<bool>(openSettings),
      .hasOpenPermissions = static_cast<bool>(openPermissions),
      .hasOpenSecureInputHelp = static_cast<bool>(openSecureInputHelp),
  };
  // Actions of the old rows may still be delivering: drop them on a later turn.
  for (QAction* action : menu_->actions()) {
    menu_->removeAction(action);
    // Only actions this menu owns are deleted; detached actions owned elsewhere are left to their
    // owners.
    if (action->parent() == menu_.get()) action->deleteLater();
    if (QMenu* sub = action->menu()) sub->deleteLater();
  }
  // Rows are rebuilt from a fresh `input`, so every label and check mark reflects the current
  // state.
  addEntries(*menu_, StatusMenu::build(input), *this);
}

void StatusItemController::perform(StatusMenu::Action action, const QString& data) {
  using Action = StatusMenu::Action;
  auto call = [](const std::function<void()>& callback) {
    if (callback) callback();
  };
  switch (action) {
    case Action::none: break;
    case Action::copyLastTranscript:
      if (const auto& text = model_.lastTranscript().get()) TranscriptClipboard::copy(QString::fromStdString(*text));
      break;
    case Action::togglePause: {
      // Read before toggling, because it decides the direction of the switch.
      const bool wasEnabled = controller_.dictationEnabled();
      controller_.setDictationEnabled(!wasEnabled);
      const auto kind = model_.dictation().get().kind();
      using Kind = AppModel::Dictation::Kind;
      // A recording under way finishes first; its end shows the pause.
      if (wasEnabled && (kind == Kind::idle || kind == Kind::error)) model_.setDictation(AppModel::Dictation::paused());
      // Example: resuming while the model shows paused sets it to idle. Pausing while recording
      // leaves the model unchanged.
      if (!wasEnabled && kind == Kind::paused) model_.setDictation(AppModel::Dictation::idle());
      // Rebuilt at once because the pause label depends on `dictationEnabled`, which the model
      // subscriptions do not report.
      rebuildMenu(/*opening=*/false);
      break;
    }
    case Action::chooseHotkey:
      // A raw value that does not parse leaves the config untouched.
      if (const auto hotkey = Hotkey::fromRawValue(data.toStdString())) {
        config_.update([&](QuorvelConfig& config) { config.hotkey = *hotkey; });
      }
      break;
    case Action::useRightOption:
      config_.update([](QuorvelConfig& config) { config.hotkey = Hotkey::rightOption; });
      break;
    case Action::showSettings: call(openSettings); break;
    case Action::showSecureInputHelp: call(openSecureInputHelp); break;
    // The fallbacks of the other platform (a settings URL, a standard About panel) do not
    // exist here.
    case Action::showPermissions: call(openPermissions); break;
    case Action::showAbout: call(openAbout); break;
    // Quits directly.
    case Action::quit: QCoreApplication::quit(); break;
  }
}

}  // namespace quorvel
