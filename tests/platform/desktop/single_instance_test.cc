/*
 * Tests SingleInstance, which lets the first launch own an application name on the session bus and
 * makes a later launch ask that owner to activate instead. claim returns primary, activated or
 * noBus. The primary's callback runs when another launch asks it to activate.
 */
#include "platform/desktop/single_instance.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QUuid>
#include <future>
#include <thread>

#include "support/desktop/dbus_session.h"
#include "support/desktop/fake_notification_daemon.h"

namespace quorvel {
namespace {

QDBusConnection connect(const test::DbusSession& bus, const QString& name) {
  return QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name);
}

TEST(SingleInstance, TheFirstLaunchClaimsTheNameAndTheSecondActivatesIt) {
  test::DbusSession bus;
  const QString firstName = QUuid::createUuid().toString();
  const QString secondName = QUuid::createUuid().toString();
  {
    SingleInstance first(connect(bus, firstName), "local.test.quorvel-app");
    int activations = 0;
    ASSERT_EQ(first.claim([&] { ++activations; }), SingleInstance::Outcome::primary);

    // The second launch blocks on its calls, as a separate process would; the first answers
    // on this thread's event loop meanwhile.
    QDBusConnection secondBus = connect(bus, secondName);
    // The second claim runs on its own thread because it blocks waiting for the first. The first
    // can only answer while this thread spins the event loop.
    std::future<SingleInstance::Outcome> second = std::async(std::launch::async, [&] {
      SingleInstance instance(secondBus, "local.test.quorvel-app");
      return instance.claim([] { ADD_FAILURE() << "the second launch was activated"; });
    });
    // A zero-length wait keeps the event loop turning between checks.
    test::spinUntil([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_EQ(second.get(), SingleInstance::Outcome::activated);
    test::spinUntil([&] { return activations == 1; });
  }
  // Once the first is gone, the name is free again.
  SingleInstance later(connect(bus, secondName), "local.test.quorvel-app");
  // Destroying the first instance freed the name, so a new claim becomes primary again.
  EXPECT_EQ(later.claim([] {}), SingleInstance::Outcome::primary);
  QDBusConnection::disconnectFromBus(firstName);
  QDBusConnection::disconnectFromBus(secondName);
}

TEST(SingleInstance, ObjectPathFollowsTheApplicationInterfaceRule) {
  // Dots become slashes, and the hyphen, which object paths do not allow, becomes an underscore.
  EXPECT_EQ(SingleInstance::objectPath("local.brenik.quorvel"), "/local/brenik/quorvel");
  EXPECT_EQ(SingleInstance::objectPath("org.example.my-app"), "/org/example/my_app");
}

TEST(SingleInstance, WithoutABusTheAppRunsUnguarded) {
  const QString name = QUuid::createUuid().toString();
  // Connecting to this address fails, so claim reports noBus.
  SingleInstance instance(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), name),
                          "local.test.quorvel");
  EXPECT_EQ(instance.claim([] {}), SingleInstance::Outcome::noBus);
  QDBusConnection::disconnectFromBus(name);
}

}  // namespace
}  // namespace quorvel
