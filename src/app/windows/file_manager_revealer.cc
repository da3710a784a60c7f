#include "app/windows/file_manager_revealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QUrl>

#include "shared/quorvel_identifiers.h"

namespace quorvel {

FileManagerRevealer::FileManagerRevealer() : log_(QuorvelIdentifiers::logSubsystem(), "windows") {}

void FileManagerRevealer::reveal(const std::filesystem::path& file) {
  const QString path = QString::fromStdString(file.string());
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded())} << QString();
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ErrorMessage) return;
  log_.notice("no file manager shows items (%{public}s); opening the folder", reply.errorName().toStdString());
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())))) {
    log_.error("cannot open the settings folder");
  }
}

}  // namespace quorvel
