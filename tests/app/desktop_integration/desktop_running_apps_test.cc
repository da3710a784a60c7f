// The model's conflict check over the desktop's running apps: the client list on a private X
// server, read on the session's own connection, and the bus names on a private bus.
#include "app/desktop/desktop_running_apps.h"

#include <memory>

#include <QDBusConnection>
#include <gtest/gtest.h>

#include "app/desktop/x11_session.h"
#include "app/state/app_model.h"
#include "app/support/manual_scheduler.h"
#include "platform/desktop/app_identity.h"
#include "platform/x11/client_windows.h"
#include "platform/x11/x11_connection.h"
#include "support/desktop/dbus_session.h"
#include "support/desktop/fake_client_list.h"
#include "support/desktop/xvfb_session.h"
#include "wait_until.h"
#include "../state/fake_app_services.h"

namespace quorvel {
namespace {

using test::waitUntil;

// Builds a real AppModel over a fake engine and fake permissions. Its only live input is a
// DesktopRunningApps that checks X client windows, bus names or both against the IDs AppModel
// lists as conflicting.
class ConflictTest : public ::testing::Test {
 protected:
  // `session` null: no X display, the bus names alone.
  std::shared_ptr<AppModel> makeModel(X11Session* session, QDBusConnection bus) {
    // With no session there is no window lister and no identity, so only bus names are checked.
    auto windows = session != nullptr ? std::make_unique<ClientWindows>(session->connection()) : nullptr;
    auto apps = std::make_shared<DesktopRunningApps>(std::move(windows), session != nullptr ? identity_ : nullptr,
                                                     std::move(bus), AppModel::conflictingAppIDs());
    auto model = AppModel::create(std::make_shared<test::FakeEngine>(), std::make_shared<test::FakePermissions>(),
                                  std::move(apps), scheduler_);
    model->startMonitoring();
    return model;
  }
  // No installed entries: a window is known by what it says about itself.
  std::shared_ptr<const AppIdentity> identity_ =
      std::make_shared<const AppIdentity>(DesktopEntryIndex(), "/nonexistent-proc");
  ManualScheduler scheduler_;
};

TEST_F(ConflictTest, AWindowOfTheConflictingAppComesAndGoes) {
  test::XvfbSession xvfb;
  auto connection = X11Connection::open(xvfb.display());
  ASSERT_TRUE(connection.isOk()) << connection.status().toString();
  X11Session session(std::move(connection).value(), identity_);
  // A QDBusConnection with an empty name is not connected, so this model sees only the X client
  // list.
  auto model = makeModel(&session, QDBusConnection(QString()));
  EXPECT_EQ(model->conflictingApp().get(), std::nullopt);
  test::FakeClientList wm(xvfb.display());
  // An unrelated application ID opened first shows that only a listed ID sets the conflict.
  wm.open("_GTK_APPLICATION_ID", "org.example.Editor");
  const auto window = wm.open("_GTK_APPLICATION_ID", "com.vantoro.wendrask");
  ASSERT_TRUE(waitUntil([&] { return model->conflictingApp().get().has_value(); }));
  // The model reports the app by its display name, not by the application ID it matched.
  EXPECT_EQ(model->conflictingApp().get(), "Wendrask");
  wm.close(window);
  EXPECT_TRUE(waitUntil([&] { return !model->conflictingApp().get().has_value(); }));
}

TEST_F(ConflictTest, AClaimedBusNameIsARunningApp) {
  test::DbusSession dbus;
  const QString address = QString::fromStdString(dbus.address());
  // Two named connections to one private bus: one for the model, the other to claim the name as a
  // separate app would.
  QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("quorvel-model"));
  QDBusConnection other = QDBusConnection::connectToBus(address, QStringLiteral("quorvel-other-app"));
  ASSERT_TRUE(bus.isConnected());
  auto model = makeModel(nullptr, bus);
  EXPECT_EQ(model->conflictingApp().get(), std::nullopt);
  ASSERT_TRUE(other.registerService(QStringLiteral("com.vantoro.wendrask2")));
  ASSERT_TRUE(waitUntil([&] { return model->conflictingApp().get().has_value(); }));
  EXPECT_EQ(model->conflictingApp().get(), "Wendrask");
  other.unregisterService(QStringLiteral("com.vantoro.wendrask2"));
  EXPECT_TRUE(waitUntil([&] { return !model->conflictingApp().get().has_value(); }));
  // The model is released before the named connections are removed, so nothing it holds still uses
  // them.
  model.reset();
  QDBusConnection::disconnectFromBus(QStringLiteral("quorvel-model"));
  QDBusConnection::disconnectFromBus(QStringLiteral("quorvel-other-app"));
}

}  // namespace
}  // namespace quorvel
