#pragma once

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QString>
#include <QVariant>

namespace quorvel::test {

// The D-Bus signature of a value as QtDBus hands it to a client: a structure or an array still
// marshalled, or a basic type.
inline QString signatureOf(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<QDBusArgument>()) return value.value<QDBusArgument>().currentSignature();
  return QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()));
}

}  // namespace quorvel::test
