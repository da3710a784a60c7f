/*
 * Registers the dbusmenu and StatusNotifierItem structures with QtDBus and marshals each one field
 * by field, in the order its D-Bus signature lists them. registerDbusTrayTypes has to run before
 * any of these types crosses the bus, and its one-time static makes later calls do nothing. Each
 * operator<< opens a structure, streams the fields and closes it. Each operator>> reads the same
 * fields back in the same order, so the two sides must change together. DbusMenuLayout is the only
 * recursive type: its children travel as variants that each hold another layout.
 */
#include "platform/desktop/dbus_tray_types.h"

#include <QDBusMetaType>

namespace quorvel {

void registerDbusTrayTypes() {
  // A function-local static is initialized once, even when callers race, so repeated calls never
  // register anything twice.
  static const bool registered = [] {
    qDBusRegisterMetaType<DbusMenuLayout>();
    qDBusRegisterMetaType<DbusMenuItemProperties>();
    qDBusRegisterMetaType<DbusMenuItemPropertiesList>();
    qDBusRegisterMetaType<DbusMenuItemKeys>();
    qDBusRegisterMetaType<DbusMenuItemKeysList>();
    qDBusRegisterMetaType<DbusMenuEvent>();
    qDBusRegisterMetaType<DbusMenuEventList>();
    qDBusRegisterMetaType<DbusMenuShortcut>();
    qDBusRegisterMetaType<StatusNotifierPixmap>();
    qDBusRegisterMetaType<StatusNotifierPixmaps>();
    qDBusRegisterMetaType<StatusNotifierToolTip>();
    // QtDBus finds a method's types by the names its declaration spells.
    qRegisterMetaType<DbusMenuLayout>("DbusMenuLayout");
    qRegisterMetaType<DbusMenuItemPropertiesList>("DbusMenuItemPropertiesList");
    qRegisterMetaType<DbusMenuItemKeysList>("DbusMenuItemKeysList");
    qRegisterMetaType<DbusMenuEventList>("DbusMenuEventList");
    qRegisterMetaType<StatusNotifierPixmaps>("StatusNotifierPixmaps");
    qRegisterMetaType<StatusNotifierToolTip>("StatusNotifierToolTip");
    return true;
  }();
  (void)registered;
}

QDBusArgument& operator<<(QDBusArgument& out, const DbusMenuLayout& value) {
  out.beginStructure();
  out << value.id << value.properties;
  // The array's element type is declared as QDBusVariant so the signature reads av even for an
  // empty list. Each child is wrapped in a variant holding a layout, which calls this operator
  // again for that child.
  out.beginArray(QMetaType::fromType<QDBusVariant>());
  for (const DbusMenuLayout& child : value.children) out << QDBusVariant(QVariant::fromValue(child));
  out.endArray();
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DbusMenuLayout& value) {
  in.beginStructure();
  in >> value.id >> value.properties;
  // Clearing first means a reused value holds only the children this message carries.
  value.children.clear();
  in.beginArray();
  while (!in.atEnd()) {
    QDBusVariant child;
    in >> child;
    DbusMenuLayout row;
    // The variant arrives holding an unparsed QDBusArgument, not a DbusMenuLayout, so the nested
    // structure is read by recursing into this operator.
    child.variant().value<QDBusArgument>() >> row;
    value.children << row;
  }
  in.endArray();
  in.endStructure();
  return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const DbusMenuItemProperties& value) {
  out.beginStructure();
  out << value.id << value.properties;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DbusMenuItemProperties& value) {
  in.beginStructure();
  in >> value.id >> value.properties;
  in.endStructure();
  return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const DbusMenuItemKeys& value) {
  out.beginStructure();
  out << value.id << value.names;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DbusMenuItemKeys& value) {
  in.beginStructure();
  in >> value.id >> value.names;
  in.endStructure();
  return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const DbusMenuEvent& value) {
  out.beginStructure();
  // The order matches (isvu): row id, event name, event data, timestamp.
  out << value.id << value.eventId << value.data << value.timestamp;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DbusMenuEvent& value) {
  in.beginStructure();
  in >> value.id >> value.eventId >> value.data >> value.timestamp;
  in.endStructure();
  return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const StatusNotifierPixmap& value) {
  out.beginStructure();
  // argb goes out as raw bytes (ay); nothing here reorders them, so callers fill them in the byte
  // order the wire format expects.
  out << value.width << value.height << value.argb;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, StatusNotifierPixmap& value) {
  in.beginStructure();
  in >> value.width >> value.height >> value.argb;
  in.endStructure();
  return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const StatusNotifierToolTip& value) {
  out.beginStructure();
  // The order follows (sa(iiay)ss); pixmaps goes through the list marshalling of
  // StatusNotifierPixmap registered above.
  out << value.iconName << value.pixmaps << value.title << value.text;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, StatusNotifierToolTip& value) {
  in.beginStructure();
  in >> value.iconName >> value.pixmaps >> value.title >> value.text;
  in.endStructure();
  return in;
}

}  // namespace quorvel
