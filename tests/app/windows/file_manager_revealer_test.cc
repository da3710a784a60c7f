/*
 * Runs FileManagerRevealer against a private D-Bus session in which a virtual object, registered
 * as the freedesktop file manager, holds every call unanswered, so the test decides when and how
 * each ShowItems call is answered. The revealer's callback records each folder it is asked to open
 * instead of opening it, and turnUntil pumps the event loop until the expected call or folder has
 * arrived.
 */
#include "app/windows/file_manager_revealer.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>

#include <vector>

#include <gtest/gtest.h>

#include "support/await.h"
#include "support/desktop/dbus_session.h"

namespace quorvel {
namespace {

// A file manager that holds each call until the test answers it.
class HeldFileManager final : public QDBusVirtualObject {
 public:
  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    // Delaying the reply keeps the caller's call pending until the test sends a reply built from
    // the held message.
    message.setDelayedReply(true);
    held.push_back(message);
    return true;
  }
  QString introspect(const QString&) const override { return {}; }
  std::vector<QDBusMessage> held;
};

// Returns false once the hang guard expires, so a step that never happens fails its assertion
// instead of hanging the test.
bool turnUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(std::chrono::duration_cast<std::chrono::milliseconds>(test::kHangGuard).count());
  while (!done()) {
    if (deadline.hasExpired()) return false;
    // Blocks for at most 50 ms per turn, so the deadline is checked again even when no event
    // arrives.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

TEST(FileManagerRevealerTest, AsksTheFileManagerWithoutWaitingForItAndOpensTheFolderWhenNoneShowsTheFile) {
  test::DbusSession session;
  const QString address = QString::fromStdString(session.address());
  QDBusConnection server = QDBusConnection::connectToBus(address, QStringLiteral("revealer.server"));
  QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("revealer.client"));
  ASSERT_TRUE(server.isConnected() && client.isConnected());
  HeldFileManager manager;
  ASSERT_TRUE(server.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
  ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.FileManager1")));
  std::vector<QUrl> opened;
  FileManagerRevealer revealer(client, [&opened](const QUrl& folder) {
    opened.push_back(folder);
    return true;
  });

  // Each request returns while the file manager has not answered yet.
  revealer.reveal("/home/u/.config/quorvel/config.json");
  ASSERT_TRUE(turnUntil([&] { return manager.held.size() == 1; }));
  EXPECT_EQ(manager.held[0].member(), "ShowItems");
  EXPECT_EQ(manager.held[0].arguments().value(0).toStringList(),
            QStringList{"file:///home/u/.config/quorvel/config.json"});
  revealer.reveal("/home/u/.config/quorvel/config.json");
  ASSERT_TRUE(turnUntil([&] { return manager.held.size() == 2; }));
  // Two calls are held and no folder has opened, so reveal returned without waiting for either
  // answer.
  EXPECT_TRUE(opened.empty());

  // Shown: nothing more. Refused: the folder opens instead.
  server.send(manager.held[0].createReply());
  server.send(manager.held[1].createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), "no"));
  ASSERT_TRUE(turnUntil([&] { return !opened.empty(); }));
  // Only the refused call opens a folder: the file's parent directory, as a file URL.
  EXPECT_EQ(opened, std::vector<QUrl>{QUrl("file:///home/u/.config/quorvel")});

  // No file manager on the bus at all.
  server.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
  revealer.reveal("/tmp/elsewhere/config.json");
  ASSERT_TRUE(turnUntil([&] { return opened.size() == 2; }));
  EXPECT_EQ(opened.back(), QUrl("file:///tmp/elsewhere"));
  // With the service unregistered, no call reaches the held object and the revealer falls back to
  // opening the folder alone.
  EXPECT_EQ(manager.held.size(), 2U);
  QDBusConnection::disconnectFromBus(QStringLiteral("revealer.client"));
  QDBusConnection::disconnectFromBus(QStringLiteral("revealer.server"));
}

}  // namespace
}  // namespace quorvel
