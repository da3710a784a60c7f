// The model's conflict check against a private X server and session bus.
#include "app/state/app_model.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "app/state/desktop_running_apps.h"
#include "app/support/manual_scheduler.h"
#include "platform/desktop/app_identity.h"
#include "platform/x11/client_windows.h"
#include "support/desktop/dbus_session.h"
#include "support/desktop/fake_client_list.h"
#include "support/desktop/xvfb_session.h"
#include "wait_until.h"
#include "../state/fake_app_services.h"

namespace quorvel {
namespace {

using test::waitUntil;

class ConflictTest : public ::testing::Test {
 protected:
  std::shared_ptr<AppModel> makeModel(std::unique_ptr<ClientWindows> windows, QDBusConnection bus) {
    // No installed entries: a window is known by what it says about itself.
    auto identity = std::make_shared<const AppIdentity>(DesktopEntryIndex(), "/nonexistent-proc");
    auto apps = std::make_shared<DesktopRunningApps>(std::move(windows), identity, bus, AppModel::conflictingAppIDs());
    auto model = AppModel::create(std::make_shared<test::FakeEngine>(), std::make_shared<test::FakePermissions>(), apps,
                                  scheduler_);
    model->startMonitoring();
    return model;
  }
  ManualScheduler scheduler_;
};

TEST_F(ConflictTest, AWindowOfTheConflictingAppComesAndGoes) {
  test::XvfbSession xvfb;
  auto model = makeModel(ClientWindows::connect(xvfb.display()), QDBusConnection(QString()));
  EXPECT_EQ(model->conflictingApp().get(), std::nullopt);
  test::FakeClientList wm(xvfb.display());
  wm.open("_GTK_APPLICATION_ID", "org.example.Editor");
  const auto window = wm.open("_GTK_APPLICATION_ID", "com.vantoro.wendrask");
  ASSERT_TRUE(waitUntil([&] { return model->conflictingApp().get().has_value(); }));
  EXPECT_EQ(model->conflictingApp().get(), "Wendrask");
  wm.close(window);
  EXPECT_TRUE(waitUntil([&] { return !model->conflictingApp().get().has_value(); }));
}

TEST_F(ConflictTest, AClaimedBusNameIsARunningApp) {
  test::DbusSession dbus;
  const QString address = QString::fromStdString(dbus.address());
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
  model.reset();
  QDBusConnection::disconnectFromBus(QStringLiteral("quorvel-model"));
  QDBusConnection::disconnectFromBus(QStringLiteral("quorvel-other-app"));
}

}  // namespace
}  // namespace quorvel
