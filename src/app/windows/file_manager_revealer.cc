/*
 * Reveals a file by calling ShowItems on the session bus's org.freedesktop.FileManager1 service,
 * and falls back to opening the file's parent folder. The call goes out asynchronously with a
 * five-second reply timeout, and a watcher's finished slot runs later on the event loop. Only an
 * error reply or a timeout makes that slot call the OpenFolder function. The default constructor
 * wires in the real session bus and QDesktopServices::openUrl; the second constructor lets a
 * caller supply both.
 */
#include "app/windows/file_manager_revealer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>

#include "app/windows/log_categories.h"

namespace quorvel {
namespace {

// Bounds the wait for the file manager's reply; past it the pending call finishes with an error,
// so the folder fallback runs.
constexpr int kAnswerTimeoutMs = 5000;

}  // namespace

FileManagerRevealer::FileManagerRevealer()
    : FileManagerRevealer(QDBusConnection::sessionBus(), [](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

FileManagerRevealer::FileManagerRevealer(QDBusConnection bus, OpenFolder openFolder)
    : bus_(std::move(bus)), openFolder_(std::move(openFolder)), log_(kLogWindows) {}

void FileManagerRevealer::reveal(const std::filesystem::path& file) {
  const QString path = QString::fromStdString(file.string());
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // ShowItems takes a list of percent-encoded file URIs followed by a startup-ID string, passed
  // here as empty.
  call << QStringList{QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded())} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kAnswerTimeoutMs));
  const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [watcher, folder, openFolder = openFolder_, log = log_] {
                     // Deferred deletion frees the watcher once the slot returns, on the success
                     // path as well as the error path.
                     watcher->deleteLater();
                     if (!watcher->isError()) return;
                     log.notice("no file manager shows items (%{public}s); opening the folder",
                                watcher->error().name().toStdString());
                     if (!openFolder(folder)) log.error("cannot open the settings folder");
                   });
}

}  // namespace quorvel
