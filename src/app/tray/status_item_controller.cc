#include "app/tray/status_item_controller.h"

#include <QAction>
#include <QActionGroup>
#include <QBuffer>
#include <QCoreApplication>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidgetAction>

#include "app/design/palette.h"
#include "app/design/symbols.h"
#include "app/tray/log_categories.h"
#include "app/tray/menu_status_view.h"
#include "app/dictation/dictation_pause.h"
#include "app/dictation/secure_input_monitor.h"
#include "app/tray/status_glyph_image.h"
#include "app/tray/transcript_clipboard.h"
#include "app/state/app_model.h"
#include "app/state/config_store.h"
#include "app/support/appearance.h"
#include "app/support/scheduler.h"
#include "platform/desktop/keysym_name.h"
#include "platform/desktop/status_notifier_item.h"

namespace quorvel {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr int kPanelIconSizes[] = {16, 18, 22, 24, 32, 36, 48};

const DynamicColor& dotColour(DotRole role) {
  switch (role) {
    case DotRole::success: return Palette::success();
    case DotRole::record: return Palette::record();
    case DotRole::warning: return Palette::warning();
    case DotRole::text3: break;
  }
  return Palette::text3();
}

QPixmap dotPixmap(DotRole role) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(dotColour(role).current());
  painter.drawEllipse(QRectF(4, 4, 8, 8));
  return pixmap;
}

QPixmap warningPixmap(const QString& symbol) { return Symbols::icon(symbol, Palette::warning().current(), 16); }

bool hasSymbol(const StatusMenu::Entry& entry) { return !entry.symbol.isEmpty() && Symbols::has(entry.symbol); }

std::string png(const QPixmap& pixmap) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  pixmap.save(&buffer, "PNG");
  return bytes.toStdString();
}

// A menu title's mnemonic syntax ('&' before the access key, "&&" for '&') in dbusmenu's
// ('_' and "__").
std::string dbusLabel(const QString& title) {
  QString out;
  for (qsizetype i = 0; i < title.size(); ++i) {
    const QChar c = title.at(i);
    if (c == QLatin1Char('_')) {
      out += QStringLiteral("__");
    } else if (c == QLatin1Char('&') && i + 1 < title.size()) {
      out += title.at(++i) == QLatin1Char('&') ? QStringLiteral("&") : QStringLiteral("_") + title.at(i);
    } else {
      out += c;
    }
  }
  return out.toStdString();
}

// dbusmenu's key names: the modifiers, then the key.
std::vector<std::string> dbusShortcut(const QString& shortcut) {
  if (shortcut.isEmpty()) return {};
  const QKeyCombination combination = QKeySequence(shortcut)[0];
  std::vector<std::string> keys;
  const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
  if (modifiers & Qt::ControlModifier) keys.emplace_back("Control");
  if (modifiers & Qt::AltModifier) keys.emplace_back("Alt");
  if (modifiers & Qt::ShiftModifier) keys.emplace_back("Shift");
  if (modifiers & Qt::MetaModifier) keys.emplace_back("Super");
  // Panels parse the key by its keysym name ("comma"), not by Qt's (",").
  const auto name = keysymName(static_cast<char32_t>(combination.key()));
  keys.push_back(name ? *name : QKeySequence(combination.key()).toString().toStdString());
  return keys;
}

// The same rows for a panel that draws the menu itself.
std::vector<DbusMenu::Item> dbusItems(const std::vector<StatusMenu::Entry>& entries, StatusItemController& owner) {
  using Kind = StatusMenu::Entry::Kind;
  std::vector<DbusMenu::Item> items;
  for (const auto& entry : entries) {
    DbusMenu::Item item;
    switch (entry.kind) {
      case Kind::separator: item.kind = DbusMenu::Item::Kind::separator; break;
      case Kind::header:
        // Enabled, with nothing to do: a disabled row is greyed, and the state is no footnote.
        item.label = dbusLabel(entry.title);
        item.iconPng = png(dotPixmap(entry.dot));
        break;
      case Kind::submenu:
        item.label = dbusLabel(entry.title);
        item.children = dbusItems(entry.children, owner);
        break;
      case Kind::item:
        item.label = dbusLabel(entry.title);
        if (hasSymbol(entry)) item.iconPng = png(warningPixmap(entry.symbol));
        item.shortcut = dbusShortcut(entry.shortcut);
        if (entry.action == StatusMenu::Action::chooseHotkey) {
          item.toggle = DbusMenu::Item::Toggle::radio;
          item.checked = entry.checked;
        }
        item.activate = [&owner, what = entry.action, data = entry.data] { owner.perform(what, data); };
        break;
    }
    items.push_back(std::move(item));
  }
  return items;
}

// ARGB32 pixels in network byte order, as status notifier hosts read them.
StatusNotifierItem::Pixmap notifierPixmap(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  StatusNotifierItem::Pixmap pixmap{argb.width(), argb.height(), {}};
  pixmap.argb.reserve(static_cast<std::size_t>(argb.width()) * argb.height() * 4);
  for (int y = 0; y < argb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      for (const int shift : {24, 16, 8, 0}) pixmap.argb.push_back(static_cast<char>((row[x] >> shift) & 0xFF));
    }
  }
  return pixmap;
}

void addEntries(QMenu& menu, const std::vector<StatusMenu::Entry>& entries, StatusItemController& owner) {
  using Kind = StatusMenu::Entry::Kind;
  for (const auto& entry : entries) {
    switch (entry.kind) {
      case Kind::separator: menu.addSeparator(); break;
      case Kind::header: {
        // A row of its own drawing: a disabled action would be greyed.
        auto* header = new QWidgetAction(&menu);
        header->setText(entry.title);
        const QString shown = QString(entry.title).replace(QStringLiteral("&&"), QStringLiteral("&"));
        auto* view = new MenuStatusView(dotColour(entry.dot).current(), shown);
        // The rows' own size, in the medium weight: a fixed 13 px reads smaller than the rows.
        QFont font = menu.font();
        font.setWeight(QFont::Medium);
        view->setFont(font);
        header->setDefaultWidget(view);
        menu.addAction(header);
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
        if (hasSymbol(entry)) action->setIcon(QIcon(warningPixmap(entry.symbol)));
        if (!entry.shortcut.isEmpty()) action->setShortcut(QKeySequence(entry.shortcut));
        if (entry.action == StatusMenu::Action::chooseHotkey) {
          action->setCheckable(true);
          action->setChecked(entry.checked);
          action->setData(entry.data);
        }
        QObject::connect(action, &QAction::triggered, &owner,
                         [&owner, what = entry.action, data = entry.data] { owner.perform(what, data); });
        break;
      }
    }
  }
}

}  // namespace

StatusItemController::StatusItemController(AppModel& model, ConfigStore& config, DictationPause& pause,
                                           StatusMenu::Windows windows, SecureInputMonitor& secureInput,
                                           Scheduler& scheduler, const QDBusConnection& bus)
    : model_(model),
      config_(config),
      pause_(pause),
      windows_(windows),
      secureInput_(secureInput),
      scheduler_(scheduler),
      log_(kLogApp),
      bus_(bus),
      menu_(std::make_unique<QMenu>()) {
  connect(menu_.get(), &QMenu::aboutToShow, this, [this] { rebuildMenu(/*opening=*/true); });

  // Each change is seen on a later turn, once every value of the same change is in.
  auto redraw = [this, self = QPointer<StatusItemController>(this)](const auto&) {
    scheduler_.post([self] {
      if (!self) return;
      self->updateIcon();
      self->rebuildMenu(/*opening=*/false);
    });
  };
  dictation_ = model_.dictation().subscribe(redraw);
  engine_ = model_.engineStatus().subscribe(redraw);
  // The reason changes with every grant, and between two reasons too.
  accessibility_ = model_.accessibilityTrust().subscribe(redraw);
  microphone_ = model_.microphone().subscribe(redraw);
  // The menu's dots and warning signs take the appearance's colours.
  dark_ = Appearance::current().dark.subscribe([this, redraw](bool dark) {
    shownEntries_.reset();
    redraw(dark);
  });
  settings_ = config_.config().subscribe(redraw);

  // A panel that starts later registers its watcher: the item must register with it.
  watcher_ = new QDBusServiceWatcher(QString::fromLatin1(kWatcherName), bus,
                                     QDBusServiceWatcher::WatchForRegistration, this);
  connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
    log_.info("A status notifier host appeared; showing the status item there");
    showInPanel();
  });
  rebuildMenu(/*opening=*/false);
  if (StatusNotifierItem::watcherRunning(bus_)) {
    showInPanel();
  } else {
    makeTrayIcon();
  }
}

StatusItemController::~StatusItemController() = default;

StatusFacts StatusItemController::facts() const { return StatusFacts::of(model_, config_.config().get().hotkey); }

IconState StatusItemController::iconState() const { return StatusPresentation::iconState(facts()); }

QString StatusItemController::statusLine() const { return StatusPresentation::statusLine(facts()); }

QIcon StatusItemController::glyph(IconState state) {
  // The panel's colour is not the app's theme: a dark panel is common under a light theme.
  const QColor red = Palette::record().resolve(/*dark=*/false);
  QIcon icon;
  for (const qreal scale : {1.0, 2.0}) {
    icon.addPixmap(QPixmap::fromImage(StatusGlyphImage::renderForPanel(state, red, scale)));
  }
  return icon;
}

QString StatusItemController::toolTip() const {
  // The tooltip is all a tray icon carries in words, so it leads with the glyph's description.
  return StatusPresentation::description(iconState()) + QLatin1Char('\n') + statusLine();
}

QString StatusItemController::shownToolTip() const {
  if (notifier_) {
    const auto& shown = notifier_->toolTip();
    return QString::fromStdString(shown.title) + QLatin1Char('\n') + QString::fromStdString(shown.text);
  }
  return tray_ ? tray_->toolTip() : QString();
}

bool StatusItemController::visible() const {
  return notifier_ != nullptr || (tray_ && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable());
}

void StatusItemController::showInPanel() {
  // Qt's own tray icon would serve a second item, with a menu that leaves calls unanswered.
  tray_.reset();
  if (!notifier_) {
    const QString id = QGuiApplication::desktopFileName().isEmpty() ? QCoreApplication::applicationName()
                                                                    : QGuiApplication::desktopFileName();
    notifier_ = std::make_unique<StatusNotifierItem>(bus_, id.toStdString());
    notifier_->menu().setAboutToShow([this] { rebuildMenu(/*opening=*/true); });
    notifier_->menu().setOnShown([this](bool shown) { Q_EMIT panelMenuShown(shown); });
    notifier_->setMenuRequested([this](int x, int y) { menu_->popup(QPoint(x, y)); });
    shownIcon_.reset();
    shownEntries_.reset();
    updateIcon();
    rebuildMenu(/*opening=*/false);
  }
  notifier_->registerWithWatcher([self = QPointer<StatusItemController>(this)](bool registered) {
    if (registered || !self) return;
    // Not from inside the item's own answer.
    self->scheduler_.post([self] {
      if (!self || !self->notifier_) return;
      self->log_.error("The panel's status notifier watcher refused the status item; using the tray icon");
      self->notifier_.reset();
      self->makeTrayIcon();
    });
  });
}

void StatusItemController::makeTrayIcon() {
  tray_.reset();
  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setContextMenu(menu_.get());
  shownIcon_.reset();
  updateIcon();
  tray_->show();
  // Some hosts open the menu on a left click.
  connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger && tray_) tray_->contextMenu()->popup(QCursor::pos());
  });
}

void StatusItemController::updateIcon() {
  // A held recording republishes its state many times; the panel redraws at every signal.
  auto shown = std::pair(iconState(), statusLine());
  if (shown == shownIcon_) return;
  shownIcon_ = std::move(shown);
  if (notifier_) {
    const IconState state = shownIcon_->first;
    const QColor red = Palette::record().resolve(/*dark=*/false);
    // Hosts scale the size nearest their panel's icon size, and a scaled glyph blurs: one
    // drawing per common size.
    std::vector<StatusNotifierItem::Pixmap> pixmaps;
    for (const int px : kPanelIconSizes) {
      pixmaps.push_back(notifierPixmap(StatusGlyphImage::renderForPanel(state, red, px / qreal(StatusGlyphImage::size))));
    }
    notifier_->setIcon(std::move(pixmaps));
    // Hosts read the title as the item's accessible name.
    const QString description = StatusPresentation::description(state);
    notifier_->setTitle(description.toStdString());
    notifier_->setToolTip({description.toStdString(), shownIcon_->second.toHtmlEscaped().toStdString()});
  }
  if (tray_) {
    tray_->setIcon(glyph(shownIcon_->first));
    // Tooltips may be read as markup by the host.
    tray_->setToolTip(toolTip().toHtmlEscaped());
  }
}

void StatusItemController::rebuildMenu(bool opening) {
  if (opening) {
    model_.refreshPermissions();
    // A blocker released just now leaves the menu at once.
    if (secureInput_.blocker()) secureInput_.tick();
  }
  const auto& conflict = model_.conflictingApp().get();
  StatusMenu::Input input{
      .facts = facts(),
      .blocker = secureInput_.blocker(),
      .copy = &secureInput_.copy(),
      .conflictingApp = conflict ? std::optional(QString::fromStdString(*conflict)) : std::nullopt,
      .settingsWarnings = !config_.warnings().get().empty(),
      .hasLastTranscript = model_.lastTranscript().get().has_value(),
      .hasUntypedRest = model_.untypedRest().get().has_value(),
      .dictationEnabled = pause_.dictationEnabled(),
      .windows = windows_,
  };
  std::vector<StatusMenu::Entry> entries = StatusMenu::build(input);
  if (!opening && entries == shownEntries_) return;
  // Actions of the old rows may still be delivering: drop them on a later turn.
  for (QAction* action : menu_->actions()) {
    menu_->removeAction(action);
    if (action->parent() == menu_.get()) action->deleteLater();
    if (QMenu* sub = action->menu()) sub->deleteLater();
  }
  addEntries(*menu_, entries, *this);
  if (notifier_) notifier_->menu().setItems(dbusItems(entries, *this));
  shownEntries_ = std::move(entries);
}

void StatusItemController::perform(StatusMenu::Action action, const QString& data) {
  using Action = StatusMenu::Action;
  switch (action) {
    case Action::none: break;
    case Action::copyLastTranscript:
      if (const auto& text = model_.lastTranscript().get()) TranscriptClipboard::copy(QString::fromStdString(*text));
      break;
    case Action::copyUntypedRest:
      if (const auto& rest = model_.untypedRest().get()) TranscriptClipboard::copy(QString::fromStdString(*rest));
      break;
    case Action::togglePause:
      // The controller also shows the pause.
      pause_.setDictationEnabled(!pause_.dictationEnabled());
      rebuildMenu(/*opening=*/false);
      break;
    case Action::chooseHotkey:
      if (const auto hotkey = Hotkey::fromRawValue(data.toStdString())) {
        config_.update([chosen = *hotkey](QuorvelConfig& config) { config.hotkey = chosen; });
      }
      break;
    case Action::useRightOption:
      config_.update([](QuorvelConfig& config) { config.hotkey = Hotkey::rightOption; });
      break;
    case Action::showSettings: Q_EMIT openSettings(); break;
    case Action::showSecureInputHelp: Q_EMIT openSecureInputHelp(); break;
    // The fallbacks of the other platform (a settings URL, a standard About panel) do not
    // exist here.
    case Action::showPermissions: Q_EMIT openPermissions(); break;
    case Action::showAbout: Q_EMIT openAbout(); break;
    case Action::quit: QCoreApplication::quit(); break;
  }
}

}  // namespace quorvel
