/*
 * Exports a menu on D-Bus as a com.canonical.dbusmenu object, the tree a tray host reads and
 * clicks. setItems keeps a tree of Rows with ids. If the new items have the same shape, the rows
 * keep their ids and only changed properties are signalled. Otherwise the tree is rebuilt with
 * fresh ids, and LayoutUpdated announces a new revision. Host calls find rows by id, answer with
 * property maps trimmed to the requested names, and queue clicks to the item's action. The
 * aboutToShow handler lets the owner refresh the items just before a host shows them.
 */
#include "platform/desktop/dbus_menu.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QLocale>
#include <QMetaObject>
#include <QObject>
#include <utility>

#include "platform/desktop/dbus_tray_types.h"

namespace quorvel {
namespace {

using Item = DbusMenu::Item;

// The values a host assumes for a property a row leaves out.
QVariant defaultOf(const QString& name) {
  // A name missing here gives an invalid QVariant, which GetProperty turns into an error reply.
  static const QVariantMap defaults{
      {QStringLiteral("type"), QStringLiteral("standard")},
      {QStringLiteral("label"), QString()},
      {QStringLiteral("enabled"), true},
      {QStringLiteral("visible"), true},
      {QStringLiteral("icon-name"), QString()},
      {QStringLiteral("icon-data"), QByteArray()},
      {QStringLiteral("shortcut"), QVariant::fromValue(DbusMenuShortcut())},
      {QStringLiteral("toggle-type"), QString()},
      {QStringLiteral("toggle-state"), -1},
      {QStringLiteral("children-display"), QString()},
      {QStringLiteral("disposition"), QStringLiteral("normal")},
      {QStringLiteral("accessible-desc"), QString()},
  };
  return defaults.value(name);
}

// Only the properties that differ from their defaults, as the interface asks.
QVariantMap propertiesOf(const Item& item) {
  QVariantMap out;
  // A separator carries only its type; label, icon and the rest are left out.
  if (item.kind == Item::Kind::separator) {
    out.insert(QStringLiteral("type"), QStringLiteral("separator"));
    return out;
  }
  out.insert(QStringLiteral("label"), QString::fromStdString(item.label));
  if (!item.enabled) out.insert(QStringLiteral("enabled"), false);
  if (!item.iconPng.empty()) {
    out.insert(QStringLiteral("icon-data"), QByteArray(item.iconPng.data(), static_cast<qsizetype>(item.iconPng.size())));
  }
  if (!item.shortcut.empty()) {
    QStringList keys;
    for (const std::string& key : item.shortcut) keys << QString::fromStdString(key);
    out.insert(QStringLiteral("shortcut"), QVariant::fromValue(DbusMenuShortcut{keys}));
  }
  if (item.toggle != Item::Toggle::none) {
    out.insert(QStringLiteral("toggle-type"),
               item.toggle == Item::Toggle::radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
    // Checked sends 1 and unchecked 0; a row without a toggle keeps the default -1.
    out.insert(QStringLiteral("toggle-state"), item.checked ? 1 : 0);
  }
  if (!item.children.empty()) out.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
  return out;
}

QVariantMap only(const QVariantMap& properties, const QStringList& names) {
  // An empty name list asks for every property.
  if (names.isEmpty()) return properties;
  QVariantMap out;
  for (const QString& name : names) {
    if (const auto at = properties.constFind(name); at != properties.constEnd()) out.insert(name, *at);
  }
  return out;
}

struct Row {
  // 0 is the root, which setItems never replaces. Item rows take ids from nextId_, starting at 1.
  int id = 0;
  QVariantMap properties;
  std::function<void()> activate;
  std::vector<Row> children;
};

// Same shape means the same count and the same separator positions at every level. Labels and
// other properties may differ.
bool sameShape(const std::vector<Row>& rows, const std::vector<Item>& items) {
  if (rows.size() != items.size()) return false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool wasSeparator = rows[i].properties.value(QStringLiteral("type")) == QStringLiteral("separator");
    if (wasSeparator != (items[i].kind == Item::Kind::separator)) return false;
    if (!sameShape(rows[i].children, items[i].children)) return false;
  }
  return true;
}

}  // namespace

class DbusMenu::Impl final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ version)
  Q_PROPERTY(QString TextDirection READ textDirection)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

 public:
  Impl(const QDBusConnection& bus, std::string path) : bus_(bus), path_(std::move(path)) {
    // The tray types must be registered before the object is exported, so that its signatures can
    // be marshalled.
    registerDbusTrayTypes();
    // The invisible root row holds the top-level items as its submenu.
    root_.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    // exported_ stays false when registration fails, and then the destructor leaves the path
    // alone.
    exported_ = bus_.registerObject(QString::fromStdString(path_), this,
                                    QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals |
                                        QDBusConnection::ExportAllProperties);
  }
  ~Impl() override {
    if (exported_) bus_.unregisterObject(QString::fromStdString(path_));
  }

  uint version() const { return 3; }
  QString textDirection() const {
    return QLocale().textDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
  }
  QString status() const { return QStringLiteral("normal"); }
  QStringList iconThemePath() const { return {}; }

  bool setItems(std::vector<Item> items) {
    // With the same shape, ids stay and only property changes are sent. Otherwise every row gets a
    // new id and the revision goes up. Adding one item to three, for example, rebuilds all four
    // rows.
    if (sameShape(root_.children, items)) {
      DbusMenuItemPropertiesList updated;
      DbusMenuItemKeysList removed;
      refresh(root_.children, items, updated, removed);
      // False tells the caller that nothing was signalled.
      if (updated.isEmpty() && removed.isEmpty()) return false;
      // Records the change for any aboutToShow() that is running around this call.
      changed_ = true;
      Q_EMIT ItemsPropertiesUpdated(updated, removed);
      return true;
    }
    root_.children = rowsOf(items);
    // Ids keep growing from nextId_, so an id from an earlier layout never names a new row.
    ++revision_;
    Q_EMIT LayoutUpdated(revision_, 0);
    return true;
  }

  // Runs the handler; true when it changed what a host shows.
  bool aboutToShow() {
    if (!aboutToShow_) return false;
    // The handler reports nothing itself. A new revision, or changed_ set by setItems, shows
    // whether it altered the menu.
    const uint revision = revision_;
    changed_ = false;
    aboutToShow_();
    return revision != revision_ || changed_;
  }

  // These are public so that the outer DbusMenu methods can read and set them directly.
  bool exported_ = false;
  QDBusConnection bus_;
  std::string path_;
  Row root_;
  uint revision_ = 1;
  int nextId_ = 1;
  bool changed_ = false;  // a property changed since aboutToShow() began
  std::function<void()> aboutToShow_;
  std::function<void(bool)> onShown_;

 public Q_SLOTS:
  Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                              DbusMenuLayout& layout) {
    // An unknown parent gets an error reply, and the layout stays empty.
    if (const Row* parent = find(parentId)) {
      layout = layoutOf(*parent, recursionDepth, propertyNames);
    } else {
      unknown(parentId);
    }
    return revision_;
  }

  Q_SCRIPTABLE DbusMenuItemPropertiesList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames) {
    DbusMenuItemPropertiesList out;
    // No ids: every row.
    if (ids.isEmpty()) {
      collect(root_, propertyNames, out);
      return out;
    }
    for (const int id : ids) {
      // Unknown ids are skipped without an error.
      if (const Row* row = find(id)) out << DbusMenuItemProperties{id, only(row->properties, propertyNames)};
    }
    return out;
  }

  Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString& name) {
    const Row* row = find(id);
    if (row == nullptr) {
      unknown(id);
      return QDBusVariant(QString());
    }
    // A property the row stores wins. Otherwise the interface default is sent, so enabled reads
    // true for a row that never set it.
    if (const auto at = row->properties.constFind(name); at != row->properties.constEnd()) return QDBusVariant(*at);
    const QVariant fallback = defaultOf(name);
    if (!fallback.isValid()) {
      sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No property named %1").arg(name));
      return QDBusVariant(QString());
    }
    return QDBusVariant(fallback);
  }

  // The event data and the timestamp are not used.
  Q_SCRIPTABLE void Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    if (!handle(id, eventId)) unknown(id);
  }

  Q_SCRIPTABLE QList<int> EventGroup(const DbusMenuEventList& events) {
    QList<int> idErrors;
    for (const DbusMenuEvent& event : events) {
      if (!handle(event.id, event.eventId)) idErrors << event.id;
    }
    // The call fails only when every id was unknown. Partly unknown groups come back as the
    // returned list.
    if (!events.isEmpty() && idErrors.size() == events.size()) {
      sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("None of the ids is in the menu"));
    }
    return idErrors;
  }

  Q_SCRIPTABLE bool AboutToShow(int id) {
    if (find(id) == nullptr) {
      unknown(id);
      return false;
    }
    return aboutToShow();
  }

  Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    QList<int> found;
    // Each id goes either to found or to idErrors; the handler then runs once for the whole group.
    for (const int id : ids) (find(id) != nullptr ? found : idErrors) << id;
    if (found.isEmpty()) return {};
    // Nothing changed, so no row needs an update.
    if (!aboutToShow()) return {};
    // Rows made afresh drop their old ids: only those still there need an update.
    QList<int> updates;
    for (const int id : found) {
      if (find(id) != nullptr) updates << id;
    }
    return updates;
  }

 Q_SIGNALS:
  Q_SCRIPTABLE void ItemsPropertiesUpdated(const DbusMenuItemPropertiesList& updatedProps,
                                           const DbusMenuItemKeysList& removedProps);
  Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);

 private:
  std::vector<Row> rowsOf(const std::vector<Item>& items) {
    std::vector<Row> rows;
    rows.reserve(items.size());
    // Brace initialization runs in order, so a parent takes its id before its children take
    // theirs.
    for (const Item& item : items) rows.push_back(Row{nextId_++, propertiesOf(item), item.activate, rowsOf(item.children)});
    return rows;
  }

  void refresh(std::vector<Row>& rows, const std::vector<Item>& items, DbusMenuItemPropertiesList& updated,
               DbusMenuItemKeysList& removed) {
    // This runs only after sameShape agreed, so items[i] exists for every row at every level.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      Row& row = rows[i];
      const QVariantMap now = propertiesOf(items[i]);
      QVariantMap changed;
      for (auto at = now.constBegin(); at != now.constEnd(); ++at) {
        // A key missing from the old map reads as an invalid QVariant, so a new key counts as
        // changed.
        if (row.properties.value(at.key()) != at.value()) changed.insert(at.key(), at.value());
      }
      QStringList gone;
      for (auto at = row.properties.constBegin(); at != row.properties.constEnd(); ++at) {
        // Keys no longer sent go into removed, so the host falls back to the default. A row
        // enabled again, for example, drops its enabled=false.
        if (!now.contains(at.key())) gone << at.key();
      }
      if (!changed.isEmpty()) updated << DbusMenuItemProperties{row.id, changed};
      if (!gone.isEmpty()) removed << DbusMenuItemKeys{row.id, gone};
      row.properties = now;
      // The action is replaced even when no property changed, so a click runs the newest handler.
      row.activate = items[i].activate;
      refresh(row.children, items[i].children, updated, removed);
    }
  }

  const Row* find(int id) const { return findIn(root_, id); }
  static const Row* findIn(const Row& row, int id) {
    if (row.id == id) return &row;
    for (const Row& child : row.children) {
      if (const Row* found = findIn(child, id)) return found;
    }
    return nullptr;
  }

  static DbusMenuLayout layoutOf(const Row& row, int depth, const QStringList& names) {
    DbusMenuLayout layout{row.id, only(row.properties, names), {}};
    if (depth != 0) {
      // A negative depth means the whole subtree and stays -1. Depth 0 sends the row alone, and 1
      // adds its direct children.
      for (const Row& child : row.children) layout.children << layoutOf(child, depth < 0 ? -1 : depth - 1, names);
    }
    return layout;
  }

  static void collect(const Row& row, const QStringList& names, DbusMenuItemPropertiesList& out) {
    // Depth-first, root first; used when GetGroupProperties gets no ids.
    out << DbusMenuItemProperties{row.id, only(row.properties, names)};
    for (const Row& child : row.children) collect(child, names, out);
  }

  // False for an id not in the menu.
  bool handle(int id, const QString& eventId) {
    const Row* row = find(id);
    if (row == nullptr) return false;
    // A row without an enabled key is enabled, since propertiesOf leaves that key out for enabled
    // rows.
    if (eventId == QLatin1String("clicked") && row->activate &&
        row->properties.value(QStringLiteral("enabled"), true).toBool()) {
      // After the reply: an action may take its time, or open a window that runs its own loop.
      QMetaObject::invokeMethod(this, [activate = row->activate] { activate(); }, Qt::QueuedConnection);
    } else if (eventId == QLatin1String("opened")) {
      // Opening any submenu runs the handler, but onShown_ hears only about the root (id 0).
      aboutToShow();
      if (id == 0 && onShown_) onShown_(true);
    } else if (eventId == QLatin1String("closed") && id == 0 && onShown_) {
      onShown_(false);
    }
    // Other events for a known id are accepted and ignored.
    return true;
  }

  void unknown(int id) { sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu item with id %1").arg(id)); }
};

DbusMenu::DbusMenu(const QDBusConnection& bus, const std::string& path) : impl_(std::make_unique<Impl>(bus, path)) {}

DbusMenu::~DbusMenu() = default;

bool DbusMenu::exported() const { return impl_->exported_; }

const std::string& DbusMenu::path() const { return impl_->path_; }

bool DbusMenu::setItems(std::vector<Item> items) { return impl_->setItems(std::move(items)); }

void DbusMenu::setAboutToShow(std::function<void()> handler) { impl_->aboutToShow_ = std::move(handler); }

void DbusMenu::setOnShown(std::function<void(bool)> handler) { impl_->onShown_ = std::move(handler); }

std::uint32_t DbusMenu::revision() const { return impl_->revision_; }

}  // namespace quorvel

#include "dbus_menu.moc"
