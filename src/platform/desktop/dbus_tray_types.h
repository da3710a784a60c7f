#pragma once

#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace quorvel {

// The structures of com.canonical.dbusmenu and org.kde.StatusNotifierItem as QtDBus marshals
// them. Used by this folder's D-Bus objects only.

// A row and the rows below it: (ia{sv}av), each child a variant holding the same structure.
struct DbusMenuLayout {
  int id = 0;
  QVariantMap properties;
  QList<DbusMenuLayout> children;
};

// (ia{sv})
struct DbusMenuItemProperties {
  int id = 0;
  QVariantMap properties;
};
using DbusMenuItemPropertiesList = QList<DbusMenuItemProperties>;

// (ias): the properties a row lost.
struct DbusMenuItemKeys {
  int id = 0;
  QStringList names;
};
using DbusMenuItemKeysList = QList<DbusMenuItemKeys>;

// (isvu): one event of EventGroup.
struct DbusMenuEvent {
  int id = 0;
  QString eventId;
  QDBusVariant data;
  uint timestamp = 0;
};
using DbusMenuEventList = QList<DbusMenuEvent>;

// aas: a shortcut's keys, modifiers first.
using DbusMenuShortcut = QList<QStringList>;

// (iiay): ARGB32 in network byte order.
struct StatusNotifierPixmap {
  int width = 0;
  int height = 0;
  QByteArray argb;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

// (sa(iiay)ss)
struct StatusNotifierToolTip {
  QString iconName;
  StatusNotifierPixmaps pixmaps;
  QString title;
  QString text;
};

// Makes the types above known to QtDBus; any number of calls.
void registerDbusTrayTypes();

QDBusArgument& operator<<(QDBusArgument& out, const DbusMenuLayout& value);
const QDBusArgument& operator>>(const QDBusArgument& in, DbusMenuLayout& value);
QDBusArgument& operator<<(QDBusArgument& out, const DbusMenuItemProperties& value);
const QDBusArgument& operator>>(const QDBusArgument& in, DbusMenuItemProperties& value);
QDBusArgument& operator<<(QDBusArgument& out, const DbusMenuItemKeys& value);
const QDBusArgument& operator>>(const QDBusArgument& in, DbusMenuItemKeys& value);
QDBusArgument& operator<<(QDBusArgument& out, const DbusMenuEvent& value);
const QDBusArgument& operator>>(const QDBusArgument& in, DbusMenuEvent& value);
QDBusArgument& operator<<(QDBusArgument& out, const StatusNotifierPixmap& value);
const QDBusArgument& operator>>(const QDBusArgument& in, StatusNotifierPixmap& value);
QDBusArgument& operator<<(QDBusArgument& out, const StatusNotifierToolTip& value);
const QDBusArgument& operator>>(const QDBusArgument& in, StatusNotifierToolTip& value);

}  // namespace quorvel

Q_DECLARE_METATYPE(quorvel::DbusMenuLayout)
Q_DECLARE_METATYPE(quorvel::DbusMenuItemProperties)
Q_DECLARE_METATYPE(quorvel::DbusMenuItemKeys)
Q_DECLARE_METATYPE(quorvel::DbusMenuEvent)
Q_DECLARE_METATYPE(quorvel::StatusNotifierPixmap)
Q_DECLARE_METATYPE(quorvel::StatusNotifierToolTip)
