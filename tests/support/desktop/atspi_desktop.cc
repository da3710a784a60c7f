/*
 * Brings up a private desktop for accessibility tests and reads it over AT-SPI. AtspiDesktop
 * points this process at its own X display and session bus, then starts the accessibility bus
 * launcher and polls until that bus answers. AtspiReader connects to the accessibility bus and
 * asks elements for names, roles, states, children and actions. It also records elements that
 * start showing. Every query goes through ask, which keeps the Qt event loop running while it
 * waits, because the element being asked about may belong to this process's own bridge.
 */
#include "support/desktop/atspi_desktop.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace quorvel::test {
namespace {

const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

// Asks org.a11y.Bus on the session bus for the accessibility bus address. When no proper reply
// arrives, the address passed on is empty.
QDBusConnection readerBus() {
  const QDBusMessage answer = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
      QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
  const QString address = answer.type() == QDBusMessage::ReplyMessage ? answer.arguments().first().toString() : QString();
  return QDBusConnection::connectToBus(address, QStringLiteral("reader"));
}

// An AT-SPI reference is a structure of a bus name and an object path, read from the argument's
// current position so that callers can loop over arrays of them.
AtspiReader::Element reference(const QDBusArgument& argument) {
  AtspiReader::Element element;
  QDBusObjectPath path;
  argument.beginStructure();
  argument >> element.service >> path;
  argument.endStructure();
  element.path = path.path();
  return element;
}

}  // namespace

// The variables are set before the launcher starts, because ChildProcess adds its entries to the
// test's own environment, and before main creates the QApplication.
AtspiDesktop::AtspiDesktop(const char* launcher) {
  setenv("DISPLAY", x_.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
  setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
  // XDG_RUNTIME_DIR and HOME both point at the temporary folder runtime_.
  launcher_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{launcher, "--launch-immediately"},
      std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime_.path().string(), "HOME=" + runtime_.path().string()});
  const char* ask = "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1";
  QElapsedTimer timer;
  timer.start();
  // Polls dbus-send every 50 ms for up to 20000 ms. ready_ keeps the last attempt's result, so it
  // is true only if the bus answered in time.
  while (!(ready_ = std::system(ask) == 0) && timer.elapsed() < 20000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a poll's pace, not a wait for timing
  }
}

// Processes pending events in slices of up to 10 ms instead of sleeping, so replies and signals
// get dispatched. The final done() reports whether the condition held when the loop stopped.
bool runUntil(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// The empty service and path match StateChanged signals from any sender and object.
AtspiReader::AtspiReader() : bus_(readerBus()) {
  bus_.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"), this,
               SLOT(onStateChanged(QDBusMessage)));
}

// An asynchronous call plus runUntil, instead of a blocking call, lets the event loop keep serving
// this process's own accessible objects. A timeout or an error reply gives nullopt.
std::optional<QDBusMessage> AtspiReader::ask(const QDBusMessage& call) const {
  QDBusPendingCallWatcher watcher(bus_.asyncCall(call));
  if (!runUntil([&] { return watcher.isFinished(); }) || watcher.isError()) return std::nullopt;
  return watcher.reply();
}

QDBusMessage AtspiReader::call(const Element& element, const char* interface, const char* method) const {
  return QDBusMessage::createMethodCall(element.service, element.path, QString::fromLatin1(interface), QString::fromLatin1(method));
}

// True when RegisterEvent got a reply without error; the reply's content is not checked.
bool AtspiReader::registerFor(const QString& event) {
  QDBusMessage message = QDBusMessage::createMethodCall(kRegistry, QStringLiteral("/org/a11y/atspi/registry"), kRegistry,
                                                        QStringLiteral("RegisterEvent"));
  message.setArguments({event});
  return ask(message).has_value();
}

// The Name property arrives wrapped in a QDBusVariant and is unwrapped to a string. "<no answer>"
// stands in when the query fails.
QString AtspiReader::name(const Element& element) const {
  QDBusMessage message = call(element, "org.freedesktop.DBus.Properties", "Get");
  message.setArguments({kAccessible, QStringLiteral("Name")});
  const auto reply = ask(message);
  return reply && !reply->arguments().isEmpty() ? reply->arguments().first().value<QDBusVariant>().variant().toString()
                                                : QStringLiteral("<no answer>");
}

// 0 when the query fails or the reply has no arguments.
uint AtspiReader::role(const Element& element) const {
  const auto reply = ask(call(element, "org.a11y.atspi.Accessible", "GetRole"));
  return reply && !reply->arguments().isEmpty() ? reply->arguments().first().toUInt() : 0;
}

// Each reply word carries 32 states, numbered word * 32 + bit. For example, bit 4 of word 0 is
// state 4 and bit 3 of word 1 is state 35.
std::vector<uint> AtspiReader::states(const Element& element) const {
  const auto reply = ask(call(element, "org.a11y.atspi.Accessible", "GetState"));
  std::vector<uint> set;
  if (!reply || reply->arguments().isEmpty()) return set;
  const QVariant words = reply->arguments().first();
  QList<uint> bits;
  // The array may arrive still marshalled as a QDBusArgument or already converted to a list, so
  // both forms are read.
  if (words.canConvert<QDBusArgument>()) {
    words.value<QDBusArgument>() >> bits;
  } else {
    bits = words.value<QList<uint>>();
  }
  for (qsizetype word = 0; word < bits.size(); ++word) {
    for (uint bit = 0; bit < 32; ++bit) {
      if (bits[word] & (1u << bit)) set.push_back(static_cast<uint>(word) * 32 + bit);
    }
  }
  return set;
}

bool AtspiReader::has(const Element& element, uint state) const {
  const std::vector<uint> set = states(element);
  return std::find(set.begin(), set.end(), state) != set.end();
}

// Each array item is one reference structure. An unanswered call gives an empty list.
std::vector<AtspiReader::Element> AtspiReader::children(const Element& element) const {
  std::vector<Element> found;
  const auto reply = ask(call(element, "org.a11y.atspi.Accessible", "GetChildren"));
  if (!reply || reply->arguments().isEmpty()) return found;
  const QDBusArgument list = reply->arguments().first().value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) found.push_back(reference(list));
  list.endArray();
  return found;
}

// The Parent property is a variant wrapped around one reference structure.
std::optional<AtspiReader::Element> AtspiReader::parent(const Element& element) const {
  QDBusMessage message = call(element, "org.freedesktop.DBus.Properties", "Get");
  message.setArguments({kAccessible, QStringLiteral("Parent")});
  const auto reply = ask(message);
  if (!reply || reply->arguments().isEmpty()) return std::nullopt;
  return reference(reply->arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>());
}

// Each action is a (name, description, keys) structure. Only the names are kept, in the reply's
// order, because doAction sends an action's position.
std::vector<QString> AtspiReader::actions(const Element& element) const {
  std::vector<QString> names;
  const auto reply = ask(call(element, "org.a11y.atspi.Action", "GetActions"));
  if (!reply || reply->arguments().isEmpty()) return names;
  const QDBusArgument list = reply->arguments().first().value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    QString name;
    QString description;
    QString keys;
    list.beginStructure();
    list >> name >> description >> keys;
    list.endStructure();
    names.push_back(name);
  }
  list.endArray();
  return names;
}

// The action is sent as its index in actions(). An unknown name returns false without a call, and
// success needs the reply's first argument to be true.
bool AtspiReader::doAction(const Element& element, const QString& action) const {
  const std::vector<QString> all = actions(element);
  const auto at = std::find(all.begin(), all.end(), action);
  if (at == all.end()) return false;
  QDBusMessage message = call(element, "org.a11y.atspi.Action", "DoAction");
  message.setArguments({static_cast<int>(at - all.begin())});
  const auto reply = ask(message);
  return reply && !reply->arguments().isEmpty() && reply->arguments().first().toBool();
}

// Polls the desktop root's children for up to runUntil's default 20 s, looking for one named like
// this application. A later match overwrites an earlier one, and a default Element comes back on
// timeout.
AtspiReader::Element AtspiReader::application() const {
  const Element desktop{kRegistry, QStringLiteral("/org/a11y/atspi/accessible/root")};
  std::optional<Element> ours;
  // The bridge embeds the application in the registry's desktop on its own time.
  runUntil([&] {
    for (const Element& app : children(desktop)) {
      if (name(app) == QCoreApplication::applicationName()) ours = app;
    }
    return ours.has_value();
  });
  return ours.value_or(Element{});
}

// Depth first: a child is checked before its own subtree, and that subtree before later siblings.
// Each check costs one or two bus queries.
std::optional<AtspiReader::Element> AtspiReader::find(const Element& root, const QString& wanted, uint wantedRole) const {
  for (const Element& child : children(root)) {
    if (name(child) == wanted && role(child) == wantedRole) return child;
    if (auto deeper = find(child, wanted, wantedRole)) return deeper;
  }
  return std::nullopt;
}

// Records the signal's sender and object path when the first argument is "showing" and the second
// is 1.
void AtspiReader::onStateChanged(const QDBusMessage& message) {
  const QVariantList args = message.arguments();
  if (args.size() >= 2 && args[0].toString() == QLatin1String("showing") && args[1].toInt() == 1) {
    shown.push_back({message.service(), message.path()});
  }
}

}  // namespace quorvel::test
