/*
 * Tests StatusNotifierItem, the tray icon exported over D-Bus, as a panel sees it. The fixture
 * makes one connection for the item and another for the panel, which hosts a fake watcher and
 * calls into the item. Registration with the watcher is asynchronous and reports through a
 * callback. The tests then read properties through GetAll, check each one's D-Bus signature, count
 * change signals and invoke the item's methods, including the menu served alongside it.
 */
#include "platform/desktop/status_notifier_item.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QUuid>
#include <optional>

#include "platform/desktop/dbus_tray_types.h"
#include "support/desktop/dbus_session.h"
#include "support/desktop/dbus_signature.h"
#include "support/desktop/fake_notification_daemon.h"
#include "support/desktop/fake_status_notifier_watcher.h"

namespace quorvel {
namespace {

using test::signatureOf;
using test::spinUntil;

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");

// Counts the item's change signals as a host receives them.
class ItemSignalLog : public QObject {
  Q_OBJECT

 public:
  int titles = 0;
  int icons = 0;
  int toolTips = 0;

 public Q_SLOTS:
  // The slots take no arguments, so only the number of signals is recorded, not their contents.
  void onTitle() { ++titles; }
  void onIcon() { ++icons; }
  void onToolTip() { ++toolTips; }
};

class StatusNotifierItemTest : public testing::Test {
 protected:
  // Two separate connections make the panel's calls cross the bus like those of another process.
  // The tray types must be registered before any of them is marshalled.
  StatusNotifierItemTest()
      : appName_(QUuid::createUuid().toString()),
        panelName_(QUuid::createUuid().toString()),
        app_(QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), appName_)),
        panel_(QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), panelName_)) {
    registerDbusTrayTypes();
  }
  // The item is destroyed before the connections it uses are disconnected.
  ~StatusNotifierItemTest() override {
    item_.reset();
    QDBusConnection::disconnectFromBus(panelName_);
    QDBusConnection::disconnectFromBus(appName_);
  }

  // Makes the item and registers it with the panel's watcher.
  void registerItem() {
    item_ = std::make_unique<StatusNotifierItem>(app_, "local.test.quorvel");
    std::optional<bool> registered;
    item_->registerWithWatcher([&](bool ok) { registered = ok; });
    ASSERT_TRUE(spinUntil([&] { return registered.has_value(); }));
    ASSERT_TRUE(*registered);
  }

  // Sends to the item's own service name and spins the loop until the reply arrives, so the item
  // on this same thread gets to answer.
  QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromStdString(item_->serviceName()), path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = panel_.asyncCall(message);
    spinUntil([&] { return pending.isFinished(); });
    return pending.reply();
  }
  QVariantMap properties() {
    const QDBusMessage reply = call(kItemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"), {kItemInterface});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // GetAll returns a dictionary. An error reply has no arguments and yields an empty map.
    return reply.arguments().isEmpty() ? QVariantMap() : qdbus_cast<QVariantMap>(reply.arguments().first());
  }

  test::DbusSession bus_;
  QString appName_;
  QString panelName_;
  QDBusConnection app_;
  QDBusConnection panel_;
  std::unique_ptr<StatusNotifierItem> item_;
};

TEST_F(StatusNotifierItemTest, WithoutAWatcherTheItemIsNotTaken) {
  // A connection that was never opened also reports no watcher instead of failing.
  EXPECT_FALSE(StatusNotifierItem::watcherRunning(app_));
  EXPECT_FALSE(StatusNotifierItem::watcherRunning(QDBusConnection(QStringLiteral("none"))));
  item_ = std::make_unique<StatusNotifierItem>(app_, "local.test.quorvel");
  std::optional<bool> registered;
  item_->registerWithWatcher([&](bool ok) { registered = ok; });
  ASSERT_TRUE(spinUntil([&] { return registered.has_value(); }));
  EXPECT_FALSE(*registered);
}

TEST_F(StatusNotifierItemTest, TheWatcherGetsTheItemAndEveryPropertyHasItsInterfaceType) {
  test::FakeStatusNotifierWatcher watcher(panel_);
  EXPECT_TRUE(StatusNotifierItem::watcherRunning(app_));
  registerItem();
  // The watcher must hold exactly the item's service name, which starts with the
  // org.kde.StatusNotifierItem- prefix.
  EXPECT_EQ(watcher.items(), QStringList{QString::fromStdString(item_->serviceName())});
  EXPECT_TRUE(QString::fromStdString(item_->serviceName()).startsWith(QStringLiteral("org.kde.StatusNotifierItem-")));

  item_->setTitle("Quorvel — recording");
  item_->setToolTip({"Quorvel — recording", "Recording…"});
  // Width 2 and height 1, so the data is 2 × 1 × 4 = 8 bytes.
  item_->setIcon({{2, 1, std::string("\xff\x00\x00\x00\x80\xff\xff\xff", 8)}});
  const QVariantMap shown = properties();
  // Each property must carry its interface's exact signature, as signatureOf reports it.
  const std::pair<const char*, const char*> types[] = {
      {"Category", "s"},          {"Id", "s"},
      {"Title", "s"},             {"Status", "s"},
      {"WindowId", "i"},          {"IconThemePath", "s"},
      {"Menu", "o"},              {"ItemIsMenu", "b"},
      {"IconName", "s"},          {"IconPixmap", "a(iiay)"},
      {"OverlayIconName", "s"},   {"OverlayIconPixmap", "a(iiay)"},
      {"AttentionIconName", "s"}, {"AttentionIconPixmap", "a(iiay)"},
      {"AttentionMovieName", "s"}, {"ToolTip", "(sa(iiay)ss)"},
  };
  for (const auto& [name, type] : types) {
    ASSERT_TRUE(shown.contains(QString::fromLatin1(name))) << name;
    EXPECT_EQ(signatureOf(shown.value(QString::fromLatin1(name))), QString::fromLatin1(type)) << name;
  }
  EXPECT_EQ(shown.value(QStringLiteral("Id")).toString(), QStringLiteral("local.test.quorvel"));
  EXPECT_EQ(shown.value(QStringLiteral("Title")).toString(), QStringLiteral("Quorvel — recording"));
  EXPECT_EQ(shown.value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
  EXPECT_EQ(shown.value(QStringLiteral("Category")).toString(), QStringLiteral("ApplicationStatus"));
  EXPECT_TRUE(shown.value(QStringLiteral("ItemIsMenu")).toBool());

  // The pixmap read back must have the same size and bytes that went in.
  const auto pixmaps = qdbus_cast<StatusNotifierPixmaps>(shown.value(QStringLiteral("IconPixmap")));
  ASSERT_EQ(pixmaps.size(), 1);
  EXPECT_EQ(pixmaps[0].width, 2);
  EXPECT_EQ(pixmaps[0].height, 1);
  EXPECT_EQ(pixmaps[0].argb, QByteArray("\xff\x00\x00\x00\x80\xff\xff\xff", 8));
  const auto tip = qdbus_cast<StatusNotifierToolTip>(shown.value(QStringLiteral("ToolTip")));
  EXPECT_EQ(tip.title, QStringLiteral("Quorvel — recording"));
  EXPECT_EQ(tip.text, QStringLiteral("Recording…"));

  // The menu is served under the same name at the path the item names.
  const QString menuPath = qdbus_cast<QDBusObjectPath>(shown.value(QStringLiteral("Menu"))).path();
  EXPECT_EQ(menuPath, QStringLiteral("/MenuBar"));
  // GetLayout is called with parent 0, depth -1 and no property filter. The reply signature must
  // match dbusmenu's layout.
  item_->menu().setItems({DbusMenu::Item{.label = "Quit"}});
  const QDBusMessage layout = call(menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"),
                                   {0, -1, QStringList()});
  EXPECT_EQ(layout.signature(), QStringLiteral("u(ia{sv}av)"));
}

TEST_F(StatusNotifierItemTest, AChangeIsAnnouncedOnceAndARepeatNotAtAll) {
  test::FakeStatusNotifierWatcher watcher(panel_);
  registerItem();
  ItemSignalLog log;
  const QString service = QString::fromStdString(item_->serviceName());
  panel_.connect(service, kItemPath, kItemInterface, QStringLiteral("NewTitle"), &log, SLOT(onTitle()));
  panel_.connect(service, kItemPath, kItemInterface, QStringLiteral("NewIcon"), &log, SLOT(onIcon()));
  panel_.connect(service, kItemPath, kItemInterface, QStringLiteral("NewToolTip"), &log, SLOT(onToolTip()));
  // Each setter is called twice with the same value; only the first call may emit a signal.
  for (int round = 0; round < 2; ++round) {
    item_->setTitle("Quorvel");
    item_->setToolTip({"Quorvel", "Ready"});
    item_->setIcon({{1, 1, std::string(4, '\xff')}});
  }
  // A different tooltip afterwards is announced, making two tooltip signals in all.
  item_->setToolTip({"Quorvel", "Ready to dictate — hold Right Alt"});
  ASSERT_TRUE(spinUntil([&] { return log.toolTips == 2; }));
  // A round trip after the signals: none is still on its way.
  properties();
  EXPECT_EQ(log.titles, 1);
  EXPECT_EQ(log.icons, 1);
  EXPECT_EQ(log.toolTips, 2);
  EXPECT_EQ(qdbus_cast<StatusNotifierToolTip>(properties().value(QStringLiteral("ToolTip"))).text,
            QStringLiteral("Ready to dictate — hold Right Alt"));
}

TEST_F(StatusNotifierItemTest, EveryMethodAnswersAndActivateAsksForTheMenuAtThePoint) {
  test::FakeStatusNotifierWatcher watcher(panel_);
  registerItem();
  std::optional<std::pair<int, int>> requested;
  item_->setMenuRequested([&](int x, int y) { requested = {x, y}; });
  // SecondaryActivate and Scroll must be answered, and ContextMenu, the last of the three, asks
  // for the menu at its point.
  for (const auto& [method, arguments] : std::initializer_list<std::pair<const char*, QVariantList>>{
           {"SecondaryActivate", {1, 2}}, {"Scroll", {120, QStringLiteral("vertical")}}, {"ContextMenu", {3, 4}}}) {
    EXPECT_EQ(call(kItemPath, kItemInterface, QString::fromLatin1(method), arguments).type(), QDBusMessage::ReplyMessage) << method;
  }
  ASSERT_TRUE(spinUntil([&] { return requested.has_value(); }));
  EXPECT_EQ(*requested, std::make_pair(3, 4));
  requested.reset();
  // Activate also asks for the menu, at its own point.
  EXPECT_EQ(call(kItemPath, kItemInterface, QStringLiteral("Activate"), {5, 6}).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(spinUntil([&] { return requested.has_value(); }));
  EXPECT_EQ(*requested, std::make_pair(5, 6));
}

}  // namespace
}  // namespace quorvel

#include "status_notifier_item_test.moc"
