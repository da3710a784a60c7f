/*
 * Tests PortalSettings, which reads the desktop's colour scheme and animation preference from the
 * settings portal and reports them as a Look, against a fake portal on a private bus. FakePortal
 * answers Read from a table and can emit SettingChanged from its own connection or from another
 * one. PortalSettings delivers an initial Look through its callback and again on each change it
 * accepts. Missing values, values of the wrong type or no portal at all give light and animated.
 */
#include "platform/desktop/portal_settings.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QUuid>
#include <map>
#include <optional>

#include "support/desktop/dbus_session.h"
#include "support/desktop/fake_notification_daemon.h"

namespace quorvel {
namespace {

using Look = PortalSettings::Look;
using test::spinUntil;

const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// A settings portal answering Read from a table, as portals since 1.16 do (the value in a
// second variant); keys it lacks get the portal's NotFound error.
class FakePortal final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  // Exports the object at the portal path and claims the portal's well-known name on its own
  // connection, so PortalSettings finds it as it would find a real portal.
  FakePortal(const std::string& address, std::map<std::pair<QString, QString>, QVariant> values)
      : name_(QUuid::createUuid().toString()),
        bus_(QDBusConnection::connectToBus(QString::fromStdString(address), name_)),
        values_(std::move(values)) {
    EXPECT_TRUE(bus_.registerObject(kPortalPath, this, QDBusConnection::ExportScriptableSlots));
    EXPECT_TRUE(bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
  }
  ~FakePortal() override { QDBusConnection::disconnectFromBus(name_); }

  // Emits SettingChanged. Passing another connection sends the identical signal from a sender that
  // does not own the portal name.
  void change(const QString& group, const QString& key, const QVariant& value, QDBusConnection* from = nullptr) {
    QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                     QStringLiteral("SettingChanged"));
    signal.setArguments({group, key, QVariant::fromValue(QDBusVariant(value))});
    (from != nullptr ? *from : bus_).send(signal);
  }

 public Q_SLOTS:
  // The QDBusMessage parameter lets the slot answer with an error: setDelayedReply suppresses the
  // normal return, so the empty QDBusVariant returned afterwards is never sent.
  Q_SCRIPTABLE QDBusVariant Read(const QString& group, const QString& key, const QDBusMessage& message) {
    auto it = values_.find({group, key});
    if (it == values_.end()) {
      message.setDelayedReply(true);
      bus_.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), "no such key"));
      return {};
    }
    // The value is wrapped twice, as a variant inside the reply's variant.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(it->second)));
  }

 private:
  QString name_;
  QDBusConnection bus_;
  std::map<std::pair<QString, QString>, QVariant> values_;
};

class PortalSettingsTest : public testing::Test {
 protected:
  PortalSettingsTest()
      : name_(QUuid::createUuid().toString()),
        client_(QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), name_)) {}
  ~PortalSettingsTest() override { QDBusConnection::disconnectFromBus(name_); }

  test::DbusSession bus_;
  QString name_;
  QDBusConnection client_;
};

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");

TEST_F(PortalSettingsTest, ReadsTheColourSchemeAndAnimationsWithLightAnimatedFallbacks) {
  struct Case {
    const char* name;
    std::map<std::pair<QString, QString>, QVariant> values;
    // Look is {dark, animations off}. Colour-scheme 1 alone means dark, and enable-animations
    // false sets the second field.
    Look look;
  } cases[] = {
      {"dark, no animations",
       {{{kAppearance, "color-scheme"}, QVariant(1u)}, {{kGnomeInterface, "enable-animations"}, QVariant(false)}},
       {true, true}},
      {"prefers light", {{{kAppearance, "color-scheme"}, QVariant(2u)}, {{kGnomeInterface, "enable-animations"}, QVariant(true)}},
       {false, false}},
      {"no preference, no animation key", {{{kAppearance, "color-scheme"}, QVariant(0u)}}, {false, false}},
      {"a value of the wrong type", {{{kAppearance, "color-scheme"}, QVariant(QStringLiteral("dark"))}}, {false, false}},
  };
  // Each case gets a fresh portal and a fresh PortalSettings, so the first read meets that case's
  // table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePortal portal(bus_.address(), c.values);
    std::optional<Look> look;
    PortalSettings settings(client_, [&](const Look& l) { look = l; });
    spinUntil([&] { return look.has_value(); });
    EXPECT_EQ(look, c.look);
    // The value passed to the callback and the value from the getter must agree.
    EXPECT_EQ(settings.look(), c.look);
  }
}

TEST_F(PortalSettingsTest, WithoutAPortalTheLookIsLightAndAnimated) {
  std::optional<Look> look;
  PortalSettings settings(client_, [&](const Look& l) { look = l; });
  spinUntil([&] { return look.has_value(); });
  EXPECT_EQ(look, (Look{false, false}));
}

TEST_F(PortalSettingsTest, FollowsChangesFromThePortalOnly) {
  FakePortal portal(bus_.address(), {{{kAppearance, "color-scheme"}, QVariant(0u)}});
  std::vector<Look> looks;
  PortalSettings settings(client_, [&](const Look& l) { looks.push_back(l); });
  spinUntil([&] { return looks.size() == 1; });
  // A stranger on the bus sends the same signal: it does not count.
  const QString strangerName = QUuid::createUuid().toString();
  QDBusConnection stranger = QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), strangerName);
  // This change comes from the stranger's connection and must be ignored, because only the
  // portal's own connection is trusted as the sender.
  portal.change(kGnomeInterface, "enable-animations", QVariant(false), &stranger);
  portal.change(kAppearance, "color-scheme", QVariant(1u));
  // Only the genuine change counts: the second Look is dark with animations still on.
  spinUntil([&] { return looks.size() == 2; });
  portal.change(kGnomeInterface, "enable-animations", QVariant(false));
  spinUntil([&] { return looks.size() == 3; });
  // The stranger's change would have added a Look with animations off before the dark one.
  EXPECT_EQ(looks, (std::vector<Look>{{false, false}, {true, false}, {true, true}}));
  QDBusConnection::disconnectFromBus(strangerName);
}

}  // namespace
}  // namespace quorvel

#include "portal_settings_test.moc"
