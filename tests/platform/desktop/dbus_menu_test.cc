/*
 * Tests DbusMenu, the com.canonical.dbusmenu export, over a private session bus. A second
 * connection plays the tray host and reads replies as a host would. The fixture registers the tray
 * D-Bus types, builds the menu on the server connection, and subscribes SignalLog to LayoutUpdated
 * and ItemsPropertiesUpdated. Each call is sent async, and the thread's event loop is spun until
 * the reply comes, so server and host can share one thread. The tests cover layout encoding with
 * depth and property filters, reply signatures and InvalidArgs for unknown ids, the interface's
 * properties and introspection, clicks, ids kept or renewed across updates, opened and closed
 * events, and AboutToShow.
 */
#include "platform/desktop/dbus_menu.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QUuid>
#include <map>
#include <vector>

#include "platform/desktop/dbus_tray_types.h"
#include "support/desktop/dbus_session.h"
#include "support/desktop/dbus_signature.h"
#include "support/desktop/fake_notification_daemon.h"

namespace quorvel {
namespace {

using test::signatureOf;
using test::spinUntil;
using Item = DbusMenu::Item;

const QString kInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kPath = QStringLiteral("/MenuBar");

// A row of a GetLayout answer, read back the way a host reads it.
struct Shown {
  // Row id, the properties sent for it, and its children as read from the nested variants.
  int id = 0;
  QVariantMap properties;
  std::vector<Shown> children;
};

// Reads one (ia{sv}av) struct; each child is a variant wrapping the same struct, so the reader
// calls itself once per level.
Shown readLayout(const QDBusArgument& in) {
  Shown row;
  in.beginStructure();
  in >> row.id >> row.properties;
  in.beginArray();
  while (!in.atEnd()) {
    QDBusVariant child;
    in >> child;
    // The child's variant holds a QDBusArgument, which is unwrapped before recursing.
    row.children.push_back(readLayout(child.variant().value<QDBusArgument>()));
  }
  in.endArray();
  in.endStructure();
  return row;
}

// Records the menu's signals as a host receives them.
class SignalLog : public QObject {
  Q_OBJECT

 public:
  // Signals are stored in arrival order, which tests reach only after spinning the event loop.
  std::vector<QDBusMessage> layoutUpdated;
  std::vector<QDBusMessage> propertiesUpdated;

 public Q_SLOTS:
  void onLayoutUpdated(const QDBusMessage& message) { layoutUpdated.push_back(message); }
  void onPropertiesUpdated(const QDBusMessage& message) { propertiesUpdated.push_back(message); }
};

class DbusMenuTest : public testing::Test {
 protected:
  // Members start in declaration order, so bus_ exists before either connection reads its address;
  // random names keep the two connections apart.
  DbusMenuTest()
      : serverName_(QUuid::createUuid().toString()),
        hostName_(QUuid::createUuid().toString()),
        server_(QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), serverName_)),
        host_(QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), hostName_)) {
    // Types must be registered before the menu exports them and before any qdbus_cast.
    registerDbusTrayTypes();
    menu_ = std::make_unique<DbusMenu>(server_, kPath.toStdString());
    // The host listens on the server's unique name, as a tray host would.
    host_.connect(server_.baseService(), kPath, kInterface, QStringLiteral("LayoutUpdated"), &log_,
                  SLOT(onLayoutUpdated(QDBusMessage)));
    host_.connect(server_.baseService(), kPath, kInterface, QStringLiteral("ItemsPropertiesUpdated"), &log_,
                  SLOT(onPropertiesUpdated(QDBusMessage)));
  }
  // The menu goes first so it is unexported while its connection still exists.
  ~DbusMenuTest() override {
    menu_.reset();
    QDBusConnection::disconnectFromBus(hostName_);
    QDBusConnection::disconnectFromBus(serverName_);
  }

  // Sending async and spinning lets this one thread pass the call to the server side and deliver
  // the reply back.
  QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(server_.baseService(), kPath, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = host_.asyncCall(message);
    spinUntil([&] { return pending.isFinished(); });
    return pending.reply();
  }
  QDBusMessage callMenu(const char* method, const QVariantList& arguments) {
    return call(kInterface, QString::fromLatin1(method), arguments);
  }
  Shown layout() {
    // Root id 0, depth -1 for the whole tree, and an empty name list for every property.
    const QDBusMessage reply = callMenu("GetLayout", {0, -1, QStringList()});
    EXPECT_EQ(reply.signature(), QStringLiteral("u(ia{sv}av)"));
    // An error reply gives an empty row, so a failure appears as a mismatch instead of a bad read.
    return reply.arguments().size() == 2 ? readLayout(reply.arguments().at(1).value<QDBusArgument>()) : Shown{};
  }
  // label → id, depth first.
  std::map<QString, int> ids() {
    std::map<QString, int> out;
    std::function<void(const Shown&)> walk = [&](const Shown& row) {
      // Rows without a label, such as the root and the separator, are skipped; a repeated label
      // keeps the last id.
      if (row.properties.contains(QStringLiteral("label"))) out[row.properties.value(QStringLiteral("label")).toString()] = row.id;
      for (const Shown& child : row.children) walk(child);
    };
    walk(layout());
    return out;
  }

  // Pause, a separator, a submenu of two radio rows, a disabled header with an icon, Quit.
  std::vector<Item> rows(const std::string& pauseLabel = "_Pause", bool secondChecked = false) {
    // The actions count clicks by key in clicks_, so tests can see which rows ran and how often.
    Item pause{.label = pauseLabel, .activate = [this] { ++clicks_["pause"]; }};
    Item separator{.kind = Item::Kind::separator};
    Item choices{.label = "Hotkey"};
    choices.children = {
        Item{.label = "One", .toggle = Item::Toggle::radio, .checked = !secondChecked, .activate = [this] { ++clicks_["one"]; }},
        Item{.label = "Two", .toggle = Item::Toggle::radio, .checked = secondChecked, .activate = [this] { ++clicks_["two"]; }},
    };
    // Disabled but with an action, so a test can prove that clicking it runs nothing.
    Item header{.label = "Ready", .enabled = false, .iconPng = "\x89PNG", .activate = [this] { ++clicks_["header"]; }};
    Item quit{.label = "Quit", .shortcut = {"Control", "Q"}, .activate = [this] { ++clicks_["quit"]; }};
    // Returned in the order header, pause, separator, submenu, quit; the tests index children[0]
    // to [4] by this order.
    return {header, pause, separator, choices, quit};
  }

  test::DbusSession bus_;
  QString serverName_;
  QString hostName_;
  QDBusConnection server_;
  QDBusConnection host_;
  std::unique_ptr<DbusMenu> menu_;
  SignalLog log_;
  std::map<std::string, int> clicks_;
};

TEST_F(DbusMenuTest, TheLayoutCarriesEachRowsPropertiesAndHonoursDepthAndNames) {
  ASSERT_TRUE(menu_->exported());
  menu_->setItems(rows());
  const Shown root = layout();
  EXPECT_EQ(root.id, 0);
  // The root is marked as having a submenu.
  EXPECT_EQ(root.properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
  ASSERT_EQ(root.children.size(), 5U);
  const Shown& header = root.children[0];
  EXPECT_EQ(header.properties.value(QStringLiteral("label")).toString(), QStringLiteral("Ready"));
  EXPECT_FALSE(header.properties.value(QStringLiteral("enabled"), true).toBool());
  EXPECT_EQ(header.properties.value(QStringLiteral("icon-data")).toByteArray(), QByteArray("\x89PNG"));
  EXPECT_EQ(root.children[1].properties.value(QStringLiteral("label")).toString(), QStringLiteral("_Pause"));
  EXPECT_FALSE(root.children[1].properties.contains(QStringLiteral("enabled")));  // the default is left out
  // A separator carries only its type.
  EXPECT_EQ(root.children[2].properties, (QVariantMap{{QStringLiteral("type"), QStringLiteral("separator")}}));
  const Shown& choices = root.children[3];
  EXPECT_EQ(choices.properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
  ASSERT_EQ(choices.children.size(), 2U);
  EXPECT_EQ(choices.children[0].properties.value(QStringLiteral("toggle-type")).toString(), QStringLiteral("radio"));
  // Checked radio rows send 1 and unchecked ones 0.
  EXPECT_EQ(choices.children[0].properties.value(QStringLiteral("toggle-state")).toInt(), 1);
  EXPECT_EQ(choices.children[1].properties.value(QStringLiteral("toggle-state")).toInt(), 0);
  const QVariant shortcut = root.children[4].properties.value(QStringLiteral("shortcut"));
  // A shortcut is sent as an array of string arrays.
  EXPECT_EQ(signatureOf(shortcut), QStringLiteral("aas"));

  // Depth 1 from the submenu, only labels.
  const QDBusMessage reply = callMenu("GetLayout", {choices.id, 0, QStringList{QStringLiteral("label")}});
  // Depth 0 returns the submenu without its two children, and the name filter leaves only "label".
  const Shown alone = readLayout(reply.arguments().at(1).value<QDBusArgument>());
  EXPECT_EQ(alone.id, choices.id);
  EXPECT_TRUE(alone.children.empty());
  EXPECT_EQ(alone.properties.keys(), QStringList{QStringLiteral("label")});
  const QDBusMessage shallow = callMenu("GetLayout", {0, 1, QStringList()});
  // Depth 1 from the root shows the top rows but not the submenu's rows.
  EXPECT_TRUE(readLayout(shallow.arguments().at(1).value<QDBusArgument>()).children[3].children.empty());
}

TEST_F(DbusMenuTest, EveryMethodAnswersWithTheInterfacesTypesAndABadIdIsAnError) {
  menu_->setItems(rows());
  int shows = 0;
  menu_->setAboutToShow([&] { ++shows; });
  const auto id = ids();
  const int pause = id.at(QStringLiteral("_Pause"));
  struct Case {
    const char* method;
    QVariantList arguments;
    QString signature;  // empty: an InvalidArgs error
  } cases[] = {
      {"GetLayout", {0, -1, QStringList()}, QStringLiteral("u(ia{sv}av)")},
      {"GetLayout", {9999, -1, QStringList()}, {}},
      {"GetGroupProperties", {QVariant::fromValue(QList<int>{pause, 9999}), QStringList()}, QStringLiteral("a(ia{sv})")},
      {"GetProperty", {pause, QStringLiteral("label")}, QStringLiteral("v")},
      {"GetProperty", {pause, QStringLiteral("enabled")}, QStringLiteral("v")},  // a default
      {"GetProperty", {pause, QStringLiteral("no-such-property")}, {}},
      {"GetProperty", {9999, QStringLiteral("label")}, {}},
      {"Event", {pause, QStringLiteral("hovered"), QVariant::fromValue(QDBusVariant(0)), 0U}, QStringLiteral("")},
      {"Event", {9999, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0U}, {}},
      {"AboutToShow", {0}, QStringLiteral("b")},
      {"AboutToShow", {9999}, {}},
      {"AboutToShowGroup", {QVariant::fromValue(QList<int>{0, 9999})}, QStringLiteral("aiai")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << " " << c.arguments.first().toString().toStdString());
    const QDBusMessage reply = callMenu(c.method, c.arguments);
    // {} gives a null string, while "" for Event is empty but not null, meaning a reply with no
    // arguments.
    const bool wantError = c.signature.isNull();
    // On a mismatch the server's error text is printed.
    ASSERT_EQ(reply.type(), wantError ? QDBusMessage::ErrorMessage : QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    if (wantError) {
      EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    } else {
      EXPECT_EQ(reply.signature(), c.signature);
    }
  }
  EXPECT_EQ(shows, 2);  // AboutToShow and AboutToShowGroup, not for unknown ids

  // The values behind the types.
  EXPECT_EQ(callMenu("GetProperty", {pause, QStringLiteral("label")}).arguments().first().value<QDBusVariant>().variant(),
            QVariant(QStringLiteral("_Pause")));
  EXPECT_EQ(callMenu("GetProperty", {pause, QStringLiteral("enabled")}).arguments().first().value<QDBusVariant>().variant(),
            QVariant(true));
  const QDBusMessage group = callMenu("GetGroupProperties", {QVariant::fromValue(QList<int>{pause, 9999}), QStringList()});
  const auto groupRows = qdbus_cast<DbusMenuItemPropertiesList>(group.arguments().first());
  ASSERT_EQ(groupRows.size(), 1);  // the unknown id is left out
  EXPECT_EQ(groupRows[0].id, pause);
  const QDBusMessage showGroup = callMenu("AboutToShowGroup", {QVariant::fromValue(QList<int>{0, 9999})});
  // The second reply argument lists the ids that were not found.
  EXPECT_EQ(qdbus_cast<QList<int>>(showGroup.arguments().at(1)), QList<int>{9999});
}

TEST_F(DbusMenuTest, TheInterfacesPropertiesAnswer) {
  const QDBusMessage all =
      call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"), {kInterface});
  ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage) << all.errorMessage().toStdString();
  const QVariantMap properties = qdbus_cast<QVariantMap>(all.arguments().first());
  // The menu reports version 3, left-to-right text and a normal status.
  EXPECT_EQ(properties.value(QStringLiteral("Version")), QVariant(3U));
  EXPECT_EQ(properties.value(QStringLiteral("TextDirection")), QVariant(QStringLiteral("ltr")));
  EXPECT_EQ(properties.value(QStringLiteral("Status")), QVariant(QStringLiteral("normal")));
  // IconThemePath must be an array of strings, even when empty.
  EXPECT_EQ(signatureOf(properties.value(QStringLiteral("IconThemePath"))), QStringLiteral("as"));

  // Introspection names the interface's own types, so a host's generated proxy matches.
  const QDBusMessage xml = call(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"), {});
  const QString text = xml.arguments().value(0).toString();
  for (const char* expected : {"name=\"GetLayout\"", "type=\"(ia{sv}av)\"", "name=\"GetGroupProperties\"",
                               "type=\"a(ia{sv})\"", "name=\"EventGroup\"", "type=\"a(isvu)\"", "name=\"AboutToShowGroup\"",
                               "name=\"ItemsPropertiesUpdated\"", "type=\"a(ias)\"", "name=\"LayoutUpdated\""}) {
    // Each name and type must appear in the introspection XML.
    EXPECT_TRUE(text.contains(QString::fromLatin1(expected))) << expected;
  }
}

TEST_F(DbusMenuTest, AClickRunsItsRowsActionAfterTheReplyAndADisabledRowDoesNothing) {
  menu_->setItems(rows());
  const auto id = ids();
  const QDBusMessage reply =
      callMenu("Event", {id.at(QStringLiteral("Two")), QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0U});
  EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
  // The action runs after the reply is sent, so the test spins until the counter moves.
  EXPECT_TRUE(spinUntil([&] { return clicks_["two"] == 1; }));
  // The disabled row's click is checked later, once a later click has surely been handled.
  callMenu("Event", {id.at(QStringLiteral("Ready")), QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0U});

  // A group: the known rows run and the unknown id comes back; only unknown ids is an error.
  const DbusMenuEventList events{{id.at(QStringLiteral("One")), QStringLiteral("clicked"), QDBusVariant(0), 0},
                                 {9999, QStringLiteral("clicked"), QDBusVariant(0), 0}};
  // Known rows run, and only the unknown id is returned in the ai reply.
  const QDBusMessage group = callMenu("EventGroup", {QVariant::fromValue(events)});
  ASSERT_EQ(group.type(), QDBusMessage::ReplyMessage) << group.errorMessage().toStdString();
  EXPECT_EQ(group.signature(), QStringLiteral("ai"));
  EXPECT_EQ(qdbus_cast<QList<int>>(group.arguments().first()), QList<int>{9999});
  // Clicks run in order: once this one ran, the disabled row's would have too.
  EXPECT_TRUE(spinUntil([&] { return clicks_["one"] == 1; }));
  // The disabled header's earlier click did not run its action.
  EXPECT_EQ(clicks_["header"], 0);
  const QDBusMessage none = callMenu(
      "EventGroup", {QVariant::fromValue(DbusMenuEventList{{9999, QStringLiteral("clicked"), QDBusVariant(0), 0}})});
  // A group made only of unknown ids is an error, not an empty list.
  EXPECT_EQ(none.type(), QDBusMessage::ErrorMessage);
}

TEST_F(DbusMenuTest, TheSameShapeKeepsIdsAndSendsTheChangedPropertiesAnotherShapeGetsFreshIds) {
  menu_->setItems(rows());
  // The first setItems sends one LayoutUpdated.
  ASSERT_TRUE(spinUntil([&] { return log_.layoutUpdated.size() == 1; }));  // the first rows
  const auto before = ids();
  const uint revision = menu_->revision();

  // Identical rows return false and send nothing.
  EXPECT_FALSE(menu_->setItems(rows()));  // nothing changed: nothing sent
  // The same shape with a new label and swapped radio states returns true and sends only property
  // changes.
  EXPECT_TRUE(menu_->setItems(rows("_Resume", /*secondChecked=*/true)));
  ASSERT_TRUE(spinUntil([&] { return log_.propertiesUpdated.size() == 1; }));
  const QDBusMessage& update = log_.propertiesUpdated.front();
  EXPECT_EQ(update.signature(), QStringLiteral("a(ia{sv})a(ias)"));
  std::map<int, QVariantMap> changed;
  for (const auto& row : qdbus_cast<DbusMenuItemPropertiesList>(update.arguments().at(0))) changed[row.id] = row.properties;
  // Three rows changed: the pause label and the toggle states of One and Two.
  EXPECT_EQ(changed.size(), 3U);
  EXPECT_EQ(changed[before.at(QStringLiteral("_Pause"))].value(QStringLiteral("label")).toString(), QStringLiteral("_Resume"));
  EXPECT_EQ(changed[before.at(QStringLiteral("Two"))].value(QStringLiteral("toggle-state")).toInt(), 1);
  // A property-only change keeps the revision, and the renamed row keeps its id.
  EXPECT_EQ(menu_->revision(), revision);
  EXPECT_EQ(ids().at(QStringLiteral("_Resume")), before.at(QStringLiteral("_Pause")));

  // A property taken away is named as removed.
  std::vector<Item> noIcon = rows("_Resume", true);
  // Clearing the icon must be sent as icon-data being removed, not as an empty value.
  noIcon[0].iconPng.clear();
  menu_->setItems(noIcon);
  ASSERT_TRUE(spinUntil([&] { return log_.propertiesUpdated.size() == 2; }));
  const auto removed = qdbus_cast<DbusMenuItemKeysList>(log_.propertiesUpdated.back().arguments().at(1));
  ASSERT_EQ(removed.size(), 1);
  EXPECT_EQ(removed[0].id, before.at(QStringLiteral("Ready")));
  EXPECT_EQ(removed[0].names, QStringList{QStringLiteral("icon-data")});

  // A row more: a new revision, new ids, and the old ones find nothing.
  std::vector<Item> more = rows();
  // An inserted row changes the shape, so a new layout is sent with fresh ids.
  more.insert(more.begin() + 1, Item{.label = "Copy", .activate = [this] { ++clicks_["copy"]; }});
  menu_->setItems(more);
  ASSERT_TRUE(spinUntil([&] { return log_.layoutUpdated.size() == 2; }));
  EXPECT_EQ(log_.layoutUpdated.back().signature(), QStringLiteral("ui"));
  EXPECT_EQ(log_.layoutUpdated.back().arguments().at(0).toUInt(), revision + 1);
  // LayoutUpdated carries the new revision and parent 0, meaning the whole tree.
  EXPECT_EQ(log_.layoutUpdated.back().arguments().at(1).toInt(), 0);
  const auto after = ids();
  EXPECT_NE(after.at(QStringLiteral("_Pause")), before.at(QStringLiteral("_Pause")));
  const QDBusMessage stale = callMenu(
      "Event", {before.at(QStringLiteral("_Pause")), QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0U});
  // An id from before the reshape now finds nothing and is an error.
  EXPECT_EQ(stale.type(), QDBusMessage::ErrorMessage);
}

// A panel that draws the menu itself says when it opens and closes it; a submenu's closing
// leaves the menu open.
TEST_F(DbusMenuTest, TheHostsOpenedAndClosedEventsOfTheRootSayWhetherItShowsTheMenu) {
  menu_->setItems(rows());
  std::vector<bool> shown;
  menu_->setOnShown([&](bool now) { shown.push_back(now); });
  const int submenu = ids().at(QStringLiteral("Hotkey"));
  // Sends an Event and ignores the reply; only the shown callback is checked.
  const auto event = [&](int id, const char* what) {
    callMenu("Event", {id, QString::fromLatin1(what), QVariant::fromValue(QDBusVariant(0)), 0U});
  };
  event(0, "opened");
  event(submenu, "opened");
  event(submenu, "closed");
  // Opening and closing the submenu does not change the shown state; only the root's events do.
  EXPECT_EQ(shown, std::vector<bool>({true}));
  event(0, "closed");
  EXPECT_EQ(shown, std::vector<bool>({true, false}));
}

TEST_F(DbusMenuTest, AboutToShowAnswersWhetherTheHandlerChangedTheMenu) {
  menu_->setItems(rows());
  bool resumed = false;
  // The handler rebuilds the rows, and AboutToShow reports whether that changed anything.
  menu_->setAboutToShow([&] { menu_->setItems(rows(resumed ? "_Resume" : "_Pause")); });
  // With resumed false the rows are the same as before, so the reply is false.
  EXPECT_FALSE(callMenu("AboutToShow", {0}).arguments().value(0).toBool());
  resumed = true;
  EXPECT_TRUE(callMenu("AboutToShow", {0}).arguments().value(0).toBool());
  // The changed label is now in the layout that hosts read.
  EXPECT_TRUE(ids().count(QStringLiteral("_Resume")) == 1);
}

}  // namespace
}  // namespace quorvel

#include "dbus_menu_test.moc"
