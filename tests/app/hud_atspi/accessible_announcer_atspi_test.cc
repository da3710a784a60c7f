// The pill's announcement as an AT-SPI screen reader receives it: an alert element, named with
// the text, that starts showing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/hud/accessible_announcer.h"
#include "support/desktop/child_process.h"
#include "support/desktop/dbus_session.h"
#include "support/desktop/xvfb_session.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

constexpr uint kAtspiRoleAlert = 2;
const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");

bool runUntil(const std::function<bool()>& done, int milliseconds = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// The answer to `call`, waited for with the event loop running: the element asked may be ours.
std::optional<QDBusMessage> ask(const QDBusConnection& bus, const QDBusMessage& call) {
  QDBusPendingCallWatcher watcher(bus.asyncCall(call));
  if (!runUntil([&] { return watcher.isFinished(); }) || watcher.isError()) return std::nullopt;
  return watcher.reply();
}

// A screen reader's ear: listens on the accessibility bus for elements that start showing.
class Listener : public QObject {
  Q_OBJECT

 public:
  explicit Listener(QDBusConnection bus) : bus_(std::move(bus)) {
    bus_.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"),
                 this, SLOT(onStateChanged(QDBusMessage)));
  }
  bool registerFor(const QString& event) {
    QDBusMessage call = QDBusMessage::createMethodCall(kRegistry, QStringLiteral("/org/a11y/atspi/registry"), kRegistry,
                                                       QStringLiteral("RegisterEvent"));
    call.setArguments({event});
    return ask(bus_, call).has_value();
  }

  struct Element {
    QString service;
    QString path;
  };
  std::vector<Element> shown;

  QString name(const Element& element) const {
    QDBusMessage call = QDBusMessage::createMethodCall(element.service, element.path,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call.setArguments({QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
    const auto reply = ask(bus_, call);
    return reply && !reply->arguments().isEmpty() ? reply->arguments().first().value<QDBusVariant>().variant().toString()
                                                  : QStringLiteral("<no answer>");
  }
  uint role(const Element& element) const {
    const auto reply = ask(bus_, QDBusMessage::createMethodCall(element.service, element.path,
                                                                QStringLiteral("org.a11y.atspi.Accessible"),
                                                                QStringLiteral("GetRole")));
    return reply && !reply->arguments().isEmpty() ? reply->arguments().first().toUInt() : 0;
  }

 public Q_SLOTS:
  void onStateChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (args.size() >= 2 && args[0].toString() == QLatin1String("showing") && args[1].toInt() == 1) {
      shown.push_back({message.service(), message.path()});
    }
  }

 private:
  QDBusConnection bus_;
};

TEST(AccessibleAnnouncerOnAtspi, EachAnnouncementIsAnAlertThatStartsShowingNamedWithTheText) {
  const QDBusMessage answer = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
      QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
  ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
  Listener reader(QDBusConnection::connectToBus(answer.arguments().first().toString(), QStringLiteral("reader")));
  ASSERT_TRUE(reader.registerFor(QStringLiteral("object:state-changed:showing")));

  AccessibleAnnouncer announcer;
  for (const QString& text : {QStringLiteral("Dictation failed. Engine connection failed"), QStringLiteral("No speech heard")}) {
    SCOPED_TRACE(text.toStdString());
    reader.shown.clear();
    // The bridge learns of the new listener through the registry, on its own time.
    ASSERT_TRUE(runUntil([&] {
      if (reader.shown.empty()) announcer.announce(text);
      return !reader.shown.empty();
    })) << "no element started showing";
    const Listener::Element alert = reader.shown.back();
    EXPECT_EQ(reader.role(alert), kAtspiRoleAlert);
    EXPECT_EQ(reader.name(alert), text);
  }
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  quorvel::test::XvfbSession x;
  quorvel::test::DbusSession bus;
  quorvel::test::TempDir runtime;
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
  quorvel::test::ChildProcess launcher({QUORVEL_ATSPI_BUS_LAUNCHER, "--launch-immediately"},
                                       {"XDG_RUNTIME_DIR=" + runtime.path().string(), "HOME=" + runtime.path().string()});
  // Qt's bridge asks for the accessibility bus once, when the application starts: it must be up.
  const QString ask = QStringLiteral("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                                     "org.a11y.Bus.GetAddress >/dev/null 2>&1");
  QElapsedTimer timer;
  timer.start();
  while (std::system(ask.toLocal8Bit().constData()) != 0) {
    if (timer.elapsed() > 20000) {
      std::fprintf(stderr, "the accessibility bus did not come up\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a poll's pace, not a wait for timing
  }
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

#include "accessible_announcer_atspi_test.moc"
