/*
 * Tests StatusItemController, which turns the AppModel, ConfigStore and recording control from
 * TrayFixture into a menu, an icon state and a tooltip, and publishes them over D-Bus. The first
 * fixture uses a connection under a name that was never connected. It drives the item only through
 * perform and the QMenu, and most model changes reach the menu only after scheduler.runPending.
 * The second fixture puts the item and a fake watcher on a private session bus, and reads
 * properties and the dbusmenu layout as a panel would. The last tests render StatusGlyphImage and
 * measure contrast on light, grey and dark panels.
 */
#include "app/tray/status_item_controller.h"

#include <sys/stat.h>

#include <QAction>
#include <QClipboard>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QtMath>
#include <QPointer>
#include <QUuid>
#include <QWidgetAction>
#include <cmath>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "app/design/hotkey_names.h"
#include "app/design/palette.h"
#include "app/tray/menu_status_view.h"
#include "app/support/appearance.h"
#include "app/tray/status_glyph_image.h"
#include "platform/desktop/dbus_tray_types.h"
#include "platform/desktop/status_notifier_item.h"
#include "tray_fixture.h"
#include "support/write_file.h"
#include "unsettled_write.h"
#include "support/desktop/dbus_session.h"
#include "support/desktop/fake_notification_daemon.h"
#include "support/desktop/fake_status_notifier_watcher.h"

namespace quorvel {
namespace {

using Action = StatusMenu::Action;
using Dictation = AppModel::Dictation;

class StatusItemControllerTest : public ::testing::Test, protected test::TrayFixture {
 protected:
  // Gives the texts of the top-level actions in order. Submenus are not entered, so the hotkey
  // rows inside one are not listed.
  QStringList menuTitles() {
    QStringList titles;
    for (QAction* action : item_.menu().actions()) titles << action->text();
    return titles;
  }

  // All three optional window rows are enabled here. The window-row test builds a second
  // controller with none of them.
  static constexpr StatusMenu::Windows kAllWindows{.settings = true, .permissions = true, .secureInputHelp = true};
  // QDBusConnection with the name "none" refers to no bus connection, so no notifier item is
  // published and the tests read the QMenu directly.
  StatusItemController item_{*model,      config,    controller, kAllWindows, secureInput,
                             scheduler, QDBusConnection(QStringLiteral("none"))};
};

TEST_F(StatusItemControllerTest, PauseAndResumeFlipTheMachineAndTheShownState) {
  item_.perform(Action::togglePause);
  EXPECT_FALSE(controller.enabled);
  EXPECT_EQ(model->dictation().get(), Dictation::paused());
  // The model shows paused as soon as perform returns, but the icon state and the menu titles
  // change only when the scheduler runs.
  scheduler.runPending();
  EXPECT_EQ(item_.iconState(), IconState::paused);
  EXPECT_TRUE(menuTitles().contains("Resume Dictation"));

  item_.perform(Action::togglePause);
  EXPECT_TRUE(controller.enabled);
  EXPECT_EQ(model->dictation().get(), Dictation::idle());
}

TEST_F(StatusItemControllerTest, PausingDuringARecordingLeavesTheRecordingShownUntilItEnds) {
  model->setDictation(Dictation::recording());
  item_.perform(Action::togglePause);
  EXPECT_FALSE(controller.enabled);
  // The model keeps showing the recording; only the controller's enabled flag flips.
  EXPECT_EQ(model->dictation().get(), Dictation::recording());
  // Resuming before it ended changes nothing shown either.
  item_.perform(Action::togglePause);
  EXPECT_TRUE(controller.enabled);
  EXPECT_EQ(model->dictation().get(), Dictation::recording());
}

TEST_F(StatusItemControllerTest, ChoosingAHotkeyWritesOnlyARealChange) {
  struct stat before {};
  // The file's inode and modification nanoseconds before any choice. Both must be unchanged after
  // choices that change nothing.
  ASSERT_EQ(::stat(config.url().c_str(), &before), 0);

  item_.perform(Action::chooseHotkey, QStringLiteral("rightCommand"));  // already set
  item_.perform(Action::chooseHotkey, QStringLiteral("RightOption"));   // not a raw value
  struct stat same {};
  ASSERT_EQ(::stat(config.url().c_str(), &same), 0);
  // A rewrite would either replace the file, giving a new inode, or touch it, giving a new
  // nanosecond timestamp.
  EXPECT_EQ(same.st_ino, before.st_ino);
  EXPECT_EQ(same.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(config.config().get().hotkey, Hotkey::rightCommand);

  item_.perform(Action::chooseHotkey, QStringLiteral("rightOption"));
  EXPECT_EQ(config.config().get().hotkey, Hotkey::rightOption);
  // useRightOption when right option is already chosen leaves it set.
  item_.perform(Action::useRightOption);
  EXPECT_EQ(config.config().get().hotkey, Hotkey::rightOption);
}

TEST_F(StatusItemControllerTest, AHotkeyChosenWhileTheFileIsBeingWrittenIsSavedAndShownOnceTheWriterIsDone) {
  model->startEngine();
  // The engine is brought to ready before the loop. This matches the other tests where the tooltip
  // shows the hotkey line.
  engine->finishWarmUp(EngineInfo("tone-rnnt", 120, 30, true, "cpu", 4, "abc", "v5", 1 << 20));
  scheduler.runPending();
  const QString chosen = HotkeyNames::localizedName(Hotkey::rightOption);
  // Two kinds of unfinished write by another writer. In each, the hotkey choice must still end up
  // saved and shown.
  for (const auto kind : {test::UnsettledWrite::Kind::utime, test::UnsettledWrite::Kind::unclosedWriter}) {
    SCOPED_TRACE(test::UnsettledWrite::kindName(kind));
    // Resets the hotkey first, so choosing right option is a real change in both cases.
    config.update([](QuorvelConfig& c) { c.hotkey = Hotkey::rightCommand; });
    scheduler.runPending();
    // The file is left as another writer still at work would leave it, holding a byHand key the
    // store never wrote.
    test::UnsettledWrite write(config.url(), watcher, kind, R"({"hotkey": "rightCommand", "byHand": 1})");
    item_.perform(Action::chooseHotkey, QStringLiteral("rightOption"));
    // Advancing by the settle time lets the store treat the file as settled and write the choice.
    scheduler.advance(ConfigStore::settleSeconds);

    const QJsonObject file = QJsonDocument::fromJson(QByteArray::fromStdString(test::readFile(config.url()))).object();
    EXPECT_EQ(file.value("hotkey").toString(), "rightOption");
    // With a writer still holding the file, its byHand key survives in the saved file, so the
    // choice was written over what the writer left.
    if (kind == test::UnsettledWrite::Kind::unclosedWriter) {
      EXPECT_EQ(file.value("byHand").toInt(), 1);
    }
    EXPECT_EQ(config.config().get().hotkey, Hotkey::rightOption);
    scheduler.runPending();
    QAction* shown = nullptr;
    // Walks the menu and every submenu depth first, and keeps the last action whose text is the
    // chosen hotkey's name.
    const std::function<void(const QMenu&)> look = [&](const QMenu& menu) {
      for (QAction* action : menu.actions()) {
        if (action->text() == chosen) shown = action;
        if (action->menu()) look(*action->menu());
      }
    };
    look(item_.menu());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isChecked());
    // The tooltip names the newly chosen hotkey as well.
    EXPECT_TRUE(item_.toolTip().contains(chosen)) << item_.toolTip().toStdString();
  }
}

TEST_F(StatusItemControllerTest, CopyingTheLastTranscriptMarksItSecret) {
  item_.perform(Action::copyLastTranscript);  // none yet: nothing happens
  model->setLastTranscript("Встреча & co");
  item_.perform(Action::copyLastTranscript);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), QString::fromUtf8("Встреча & co"));
  // The clipboard holds the text together with two marker formats that clipboard managers read as
  // content to keep out of their history.
  EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
  EXPECT_TRUE(data->hasFormat("org.nspasteboard.ConcealedType"));

  // Typing stopped part-way: the rest alone, as secret as the whole.
  model->setUntypedRest("& co");
  item_.perform(Action::copyUntypedRest);
  data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  // Only the untyped rest is copied, and it carries the same secret marker.
  EXPECT_EQ(data->text(), QStringLiteral("& co"));
  EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
}

TEST_F(StatusItemControllerTest, OpeningTheMenuRefreshesPermissionsAndABlockerThatIsPublished) {
  // reads counts how often the fake permissions were queried. Opening the menu must query them
  // again.
  const int readsBefore = permissions->reads;
  Q_EMIT item_.menu().aboutToShow();
  EXPECT_GT(permissions->reads, readsBefore);
  EXPECT_EQ(secureProbe.reads, 0);  // no blocker published: no tick

  secureProbe.enabled = true;
  // check publishes a blocker. The probe is then released, so the next opening probes once more
  // and finds no block.
  ASSERT_TRUE(secureInput.check());
  secureProbe.enabled = false;  // released since
  const int probed = secureProbe.reads;
  Q_EMIT item_.menu().aboutToShow();
  // Opening probes exactly once more, and only because a blocker had been published.
  EXPECT_EQ(secureProbe.reads, probed + 1);
  EXPECT_FALSE(menuTitles().contains("Typing is blocked"));

  secureProbe.enabled = true;
  ASSERT_TRUE(secureInput.check());
  Q_EMIT item_.menu().aboutToShow();
  // With the probe still reporting a block, opening the menu adds the blocked-typing row.
  EXPECT_TRUE(menuTitles().contains("Typing is blocked"));
}

TEST_F(StatusItemControllerTest, TheMenuFollowsModelChangesWithoutBeingOpened) {
  // The microphone is denied and the model refreshed without the menu ever opening. After
  // runPending the icon shows error and the warning row leads the menu.
  permissions->mic = Permissions::Microphone::denied;
  model->refreshPermissions();
  scheduler.runPending();
  EXPECT_EQ(item_.iconState(), IconState::error);
  EXPECT_EQ(menuTitles().first(), "Microphone access needed");
  EXPECT_TRUE(menuTitles().contains("Open Permissions…"));
}

// The reason may change while typing stays unavailable: the header and tooltip follow it, and
// say "Ready" again once typing works.
TEST_F(StatusItemControllerTest, TheHeaderAndTooltipSayWhyTypingIsUnavailableUntilItWorksAgain) {
  model->startEngine();
  engine->finishWarmUp(EngineInfo("tone-rnnt", 120, 30, true, "cpu", 4, "abc", "v5", 1 << 20));
  // Sets the fake's accessibility trust, refreshes and runs the scheduler. It then checks that the
  // first menu title and the tooltip's last line both equal line.
  const auto shows = [&](AccessibilityProbe::Trust trust, const QString& line) {
    permissions->accessibility = trust == AccessibilityProbe::Trust::trusted;
    permissions->untrusted = trust;
    model->refreshPermissions();
    scheduler.runPending();
    EXPECT_EQ(menuTitles().first(), line);
    EXPECT_TRUE(item_.toolTip().endsWith(QLatin1Char('\n') + line)) << item_.toolTip().toStdString();
  };
  // A lost X connection and a refused hotkey each give their own reason in the header and tooltip,
  // with the error icon.
  shows(AccessibilityProbe::Trust::connectionLost,
        QStringLiteral("Dictation unavailable — the connection to the X server was lost"));
  EXPECT_EQ(item_.iconState(), IconState::error);
  shows(AccessibilityProbe::Trust::hotkeyRefused, QStringLiteral("Dictation unavailable — the X server refused the hotkey"));
  // Trust restored brings back the ready line with the current hotkey, and the icon returns to
  // idle.
  shows(AccessibilityProbe::Trust::trusted, QStringLiteral("Ready to dictate — hold Right Super"));
  EXPECT_EQ(item_.iconState(), IconState::idle);
}

TEST_F(StatusItemControllerTest, TheHeaderIsARowOfItsOwnInThePrimaryColourNotAGreyedItem) {
  // Runs once in the light appearance and once in the dark. dark is set back to false at the end
  // so later tests start light.
  for (const bool dark : {false, true}) {
    Appearance::current().dark.set(dark);
    scheduler.runPending();
    QAction* first = item_.menu().actions().value(0);
    // The first action is a QWidgetAction holding a MenuStatusView, and it is enabled, so the menu
    // does not grey it.
    auto* header = qobject_cast<QWidgetAction*>(first);
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->isEnabled());
    auto* view = qobject_cast<MenuStatusView*>(header->defaultWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->title(), item_.statusLine());
    view->resize(view->sizeHint());
    // Rendered into a transparent image, so only painted pixels have any alpha.
    QImage image(view->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The most opaque pixel right of the dot is the words', in the text colour.
    QPoint inked(30, 0);
    // The scan starts at x 30, past the dot, and keeps the first pixel with the highest alpha.
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 30; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) > qAlpha(image.pixel(inked))) inked = QPoint(x, y);
      }
    }
    const QColor text = Palette::text().resolve(dark);
    const QColor got = image.pixelColor(inked);
    // A summed channel difference of at most 6 allows for antialiasing but would fail for a greyed
    // colour.
    EXPECT_LE(std::abs(got.red() - text.red()) + std::abs(got.green() - text.green()) + std::abs(got.blue() - text.blue()), 6)
        << got.name().toStdString();
  }
  Appearance::current().dark.set(false);
}

TEST_F(StatusItemControllerTest, TheWindowRowsShowForTheWindowsTheAppHasAndSignal) {
  // Built with no window rows: the settings and how-to rows are absent from its menu.
  const StatusItemController without(*model, config, controller, {}, secureInput, scheduler,
                                     QDBusConnection(QStringLiteral("none")));
  QStringList bare;
  for (QAction* action : without.menu().actions()) bare << action->text();
  EXPECT_FALSE(bare.contains("Settings…"));
  EXPECT_FALSE(bare.contains("How to Use…"));
  QStringList opened;
  QObject::connect(&item_, &StatusItemController::openSettings, [&] { opened << "settings"; });
  QObject::connect(&item_, &StatusItemController::openAbout, [&] { opened << "about"; });
  QObject::connect(&item_, &StatusItemController::openPermissions, [&] { opened << "permissions"; });
  QObject::connect(&item_, &StatusItemController::openSecureInputHelp, [&] { opened << "help"; });
  // After opening, each show action emits its own signal once, in the order performed.
  Q_EMIT item_.menu().aboutToShow();
  EXPECT_TRUE(menuTitles().contains("Settings…"));
  EXPECT_TRUE(menuTitles().contains("How to Use…"));
  for (const Action action : {Action::showSettings, Action::showAbout, Action::showPermissions, Action::showSecureInputHelp}) {
    item_.perform(action);
  }
  EXPECT_EQ(opened, (QStringList{"settings", "about", "permissions", "help"}));
}

TEST_F(StatusItemControllerTest, TheTooltipLeadsWithTheGlyphsDescriptionAndFollowsTheHotkeyAtOnce) {
  config.update([](QuorvelConfig& c) { c.hotkey = Hotkey::rightCommand; });
  model->startEngine();
  engine->finishWarmUp(EngineInfo("tone-rnnt", 120, 30, true, "cpu", 4, "abc", "v5", 1 << 20));
  scheduler.runPending();
  ASSERT_EQ(model->engineStatus().get(), AppModel::EngineStatus::ready());
  // shownToolTip is the text as published. With the engine ready it starts with the "Quorvel"
  // title line.
  const QString before = item_.shownToolTip();
  EXPECT_TRUE(before.startsWith(QStringLiteral("Quorvel\n"))) << before.toStdString();
  config.update([](QuorvelConfig& c) { c.hotkey = Hotkey::rightOption; });
  scheduler.runPending();
  EXPECT_NE(item_.shownToolTip(), before);
  // The shown tooltip follows the hotkey on the next scheduler turn, and it is the plain toolTip
  // HTML-escaped.
  EXPECT_EQ(item_.shownToolTip(), item_.toolTip().toHtmlEscaped());

  model->setDictation(Dictation::recording());
  scheduler.runPending();
  // While recording, the title line names the state and the text says Recording….
  EXPECT_EQ(item_.shownToolTip(), QStringLiteral("Quorvel — recording\nRecording…"));
}

// The item as a panel sees it: its watcher on a private bus, the item's properties and menu
// read over D-Bus.
class StatusItemInPanelTest : public ::testing::Test, protected test::TrayFixture {
 protected:
  // Each connection gets a fresh UUID name so no connection from another test is reused. Members
  // are built in declaration order, so bus_ exists before app_ and panel_ use its address.
  StatusItemInPanelTest()
      : appName_(QUuid::createUuid().toString()),
        panelName_(QUuid::createUuid().toString()),
        app_(QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), appName_)),
        panel_(QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), panelName_)),
        watcher_(std::make_unique<test::FakeStatusNotifierWatcher>(panel_)) {
    // The tray types are registered before the item is made and marshals them over app_.
    registerDbusTrayTypes();
    item_ = std::make_unique<StatusItemController>(*model, config, controller,
                                                   StatusMenu::Windows{.settings = true},
                                                   secureInput, scheduler, app_);
  }
  // Tears down in the reverse of use: the item, then the watcher, then the two named connections.
  ~StatusItemInPanelTest() override {
    item_.reset();
    watcher_.reset();
    QDBusConnection::disconnectFromBus(panelName_);
    QDBusConnection::disconnectFromBus(appName_);
  }

  QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments) {
    // The call goes to the item's current service name. That name is empty when the item has given
    // up its notifier item.
    QDBusMessage message = QDBusMessage::createMethodCall(service(), path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = panel_.asyncCall(message);
    // Spins the event loop until the reply is in. An error reply is returned like any other.
    test::spinUntil([&] { return pending.isFinished(); });
    return pending.reply();
  }
  QString service() const {
    return item_->notifierItem() != nullptr ? QString::fromStdString(item_->notifierItem()->serviceName()) : QString();
  }
  QVariant property(const char* name) {
    const QDBusMessage reply = call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), QString::fromLatin1(name)});
    // The Get reply wraps the value in a QDBusVariant. A reply without arguments, such as an
    // error, gives an empty QVariant.
    return reply.arguments().isEmpty() ? QVariant() : reply.arguments().first().value<QDBusVariant>().variant();
  }
  QDBusMessage callMenu(const char* method, const QVariantList& arguments) {
    return call(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QString::fromLatin1(method), arguments);
  }
  // label → row, depth first.
  std::map<QString, DbusMenuLayout> rows() {
    std::map<QString, DbusMenuLayout> out;
    // Asks for the whole tree from the root id 0, at depth -1, with every property. A valid reply
    // has two arguments, the revision and the layout.
    const QDBusMessage reply = callMenu("GetLayout", {0, -1, QStringList()});
    if (reply.arguments().size() != 2) return out;
    std::function<void(const DbusMenuLayout&)> walk = [&](const DbusMenuLayout& row) {
      const QString label = row.properties.value(QStringLiteral("label")).toString();
      // Rows without a label, such as separators, are skipped, and a repeated label keeps the last
      // row walked.
      if (!label.isEmpty()) out[label] = row;
      for (const DbusMenuLayout& child : row.children) walk(child);
    };
    walk(qdbus_cast<DbusMenuLayout>(reply.arguments().at(1)));
    return out;
  }
  void click(int id) {
    // A clicked event with a zero variant as its data and a zero timestamp.
    callMenu("Event", {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0U});
  }
  void makeEngineReady() {
    model->startEngine();
    engine->finishWarmUp(EngineInfo("tone-rnnt", 120, 30, true, "cpu", 4, "abc", "v5", 1 << 20));
    scheduler.runPending();
  }

  // Declared first so the private bus is up before the connections that use its address, and
  // outlives them.
  test::DbusSession bus_;
  QString appName_;
  QString panelName_;
  QDBusConnection app_;
  QDBusConnection panel_;
  std::unique_ptr<test::FakeStatusNotifierWatcher> watcher_;
  std::unique_ptr<StatusItemController> item_;
};

TEST_F(StatusItemInPanelTest, TheItemCarriesTheGlyphsDescriptionAndATooltipThatFollowsTheHotkeyAtOnce) {
  // The item registers with the watcher asynchronously, so the test waits for it to appear.
  ASSERT_TRUE(test::spinUntil([&] { return !watcher_->items().isEmpty(); }));
  EXPECT_EQ(watcher_->items().first(), service());
  EXPECT_TRUE(item_->visible());
  makeEngineReady();
  ASSERT_EQ(item_->iconState(), IconState::idle);
  EXPECT_EQ(property("Title").toString(), QStringLiteral("Quorvel"));
  const auto before = qdbus_cast<StatusNotifierToolTip>(property("ToolTip"));
  EXPECT_EQ(before.title, QStringLiteral("Quorvel"));
  EXPECT_EQ(before.text, item_->statusLine());

  config.update([](QuorvelConfig& c) { c.hotkey = Hotkey::rightOption; });
  scheduler.runPending();
  const auto after = qdbus_cast<StatusNotifierToolTip>(property("ToolTip"));
  EXPECT_NE(after.text, before.text);
  EXPECT_EQ(after.text, item_->statusLine());

  const auto idleIcon = qdbus_cast<StatusNotifierPixmaps>(property("IconPixmap"));
  QList<int> sizes;
  for (const auto& pixmap : idleIcon) {
    EXPECT_EQ(pixmap.height, pixmap.width);
    // Each pixmap is square with four bytes per pixel; for example, 16 px gives 1024 bytes.
    EXPECT_EQ(pixmap.argb.size(), pixmap.width * pixmap.width * 4);
    sizes << pixmap.width;
  }
  // The glyph's own size and the panels' common ones, each drawn, not scaled.
  EXPECT_EQ(sizes, (QList<int>{16, 18, 22, 24, 32, 36, 48}));

  struct Case {
    Dictation dictation;
    QString title;
    QString text;
  } cases[] = {
      {Dictation::recording(), QStringLiteral("Quorvel — recording"), QStringLiteral("Recording…")},
      {Dictation::transcribing(), QStringLiteral("Quorvel — transcribing"), QStringLiteral("Transcribing…")},
      {Dictation::paused(), QStringLiteral("Quorvel — paused"), QStringLiteral("Dictation paused")},
      {Dictation::error("Tom & Jerry <failed>"), QStringLiteral("Quorvel — needs attention"),
       QStringLiteral("Tom &amp; Jerry &lt;failed&gt;")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    model->setDictation(c.dictation);
    scheduler.runPending();
    EXPECT_EQ(property("Title").toString(), c.title);
    const auto tip = qdbus_cast<StatusNotifierToolTip>(property("ToolTip"));
    EXPECT_EQ(tip.title, c.title);
    EXPECT_EQ(tip.text, c.text);
    // Each state's smallest pixmap differs from the idle one.
    EXPECT_NE(qdbus_cast<StatusNotifierPixmaps>(property("IconPixmap"))[0].argb, idleIcon[0].argb);
  }
  // The recording glyph keeps its red dot: a pixel of the badge, in network byte order.
  model->setDictation(Dictation::recording());
  scheduler.runPending();
  const QByteArray argb = qdbus_cast<StatusNotifierPixmaps>(property("IconPixmap"))[1].argb;  // 18 px
  // Row 9, column 15 of the 18 px pixmap at four bytes per pixel is byte 708. Byte 0 is alpha,
  // byte 1 red and byte 3 blue.
  const int at = (9 * 18 + 15) * 4;
  EXPECT_EQ(static_cast<unsigned char>(argb[at]), 255);                              // opaque
  // Red must exceed blue by more than 80 for the pixel to count as the red badge.
  EXPECT_GT(static_cast<unsigned char>(argb[at + 1]), static_cast<unsigned char>(argb[at + 3]) + 80);  // red over blue
}

TEST_F(StatusItemInPanelTest, AClickThroughTheMenuRunsItsActionAndTheMenuFollowsTheState) {
  ASSERT_TRUE(test::spinUntil([&] { return !watcher_->items().isEmpty(); }));
  auto shown = rows();
  ASSERT_EQ(shown.count(QStringLiteral("Pause Dictation")), 1U);
  ASSERT_EQ(shown.count(QStringLiteral("Quit Quorvel")), 1U);
  // Clicks go by row id. Finding the same id after relabelling shows the row was updated, not
  // replaced.
  const int pause = shown[QStringLiteral("Pause Dictation")].id;
  click(pause);
  ASSERT_TRUE(test::spinUntil([&] { return !controller.enabled; }));
  scheduler.runPending();
  shown = rows();
  ASSERT_EQ(shown.count(QStringLiteral("Resume Dictation")), 1U);
  EXPECT_EQ(shown[QStringLiteral("Resume Dictation")].id, pause);  // the same row, relabelled

  // The hotkey rows are radio items; choosing the other one sets it.
  const QString other = HotkeyNames::localizedName(Hotkey::rightOption);
  ASSERT_EQ(shown.count(other), 1U) << other.toStdString();
  EXPECT_EQ(shown[other].properties.value(QStringLiteral("toggle-type")).toString(), QStringLiteral("radio"));
  // toggle-state 0 means the other hotkey's radio row is unchecked before the click.
  EXPECT_EQ(shown[other].properties.value(QStringLiteral("toggle-state")).toInt(), 0);
  click(shown[other].id);
  ASSERT_TRUE(test::spinUntil([&] { return config.config().get().hotkey == Hotkey::rightOption; }));

  // Opening refreshes the permissions; a new warning row changes the layout.
  permissions->mic = Permissions::Microphone::denied;
  const int readsBefore = permissions->reads;
  // AboutToShow on the root id 0 is a panel opening the menu. It must return a normal reply and
  // refresh the permissions.
  const QDBusMessage opened = callMenu("AboutToShow", {0});
  ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage);
  EXPECT_GT(permissions->reads, readsBefore);
  scheduler.runPending();
  shown = rows();
  EXPECT_EQ(shown.count(QStringLiteral("Open Permissions…")), 1U);
  // The header: the status line with its dot, drawn like any row (a disabled one is greyed).
  ASSERT_EQ(shown.count(QStringLiteral("Dictation paused")), 1U);
  // The header row is enabled (absent counts as enabled) and carries icon-data for its dot.
  EXPECT_TRUE(shown[QStringLiteral("Dictation paused")].properties.value(QStringLiteral("enabled"), true).toBool());
  EXPECT_FALSE(shown[QStringLiteral("Dictation paused")].properties.value(QStringLiteral("icon-data")).toByteArray().isEmpty());
}

TEST_F(StatusItemInPanelTest, ShortcutsReachThePanelByTheirKeysymNames) {
  ASSERT_TRUE(test::spinUntil([&] { return !watcher_->items().isEmpty(); }));
  scheduler.runPending();
  (void)callMenu("AboutToShow", {0});
  auto shown = rows();
  const auto shortcut = [&](const char* label) {
    return qdbus_cast<DbusMenuShortcut>(shown[QString::fromUtf8(label)].properties.value(QStringLiteral("shortcut")));
  };
  // Shortcuts go out as keysym names: Control with comma for the settings row, and Control with q
  // for quit.
  EXPECT_EQ(shortcut("Settings…"), (DbusMenuShortcut{{"Control", "comma"}}));
  EXPECT_EQ(shortcut("Quit Quorvel"), (DbusMenuShortcut{{"Control", "q"}}));
}

// Counts the item's change signals as a panel receives them.
class ChangeSignals : public QObject {
  Q_OBJECT

 public:
  // Connects the same counting slot to the item's three StatusNotifierItem change signals and the
  // menu's two dbusmenu ones, as the panel's connection sees them.
  ChangeSignals(QDBusConnection& bus, const QString& service) {
    for (const char* name : {"NewIcon", "NewTitle", "NewToolTip"}) {
      bus.connect(service, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                  QString::fromLatin1(name), this, SLOT(count()));
    }
    for (const char* name : {"LayoutUpdated", "ItemsPropertiesUpdated"}) {
      bus.connect(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QString::fromLatin1(name),
                  this, SLOT(count()));
    }
  }
  int received = 0;

 public Q_SLOTS:
  void count() { ++received; }
};

TEST_F(StatusItemInPanelTest, DuringARecordingTheItemChangesOnlyWhenWhatItShowsChanges) {
  ASSERT_TRUE(test::spinUntil([&] { return !watcher_->items().isEmpty(); }));
  makeEngineReady();
  // Counting starts after the engine is ready, so only signals from the recording onward are
  // counted.
  ChangeSignals changes(panel_, service());
  // An answer from the item comes after every signal it sent before it.
  const auto delivered = [&] {
    (void)property("Title");
    // Dispatches every signal that arrived ahead of the Get reply, so the count is complete when
    // read.
    QCoreApplication::processEvents();
    return changes.received;
  };
  model->setDictation(Dictation::recording());
  scheduler.runPending();
  const int recording = delivered();
  ASSERT_GT(recording, 0) << "the recording was not shown";
  // The menu is not made again either: drawing its rows and the icon's seven sizes is the cost.
  const QPointer<QAction> header = item_->menu().actions().value(0);
  // What a held recording republishes while nothing shown changes.
  for (int i = 0; i < 50; ++i) {
    model->setDictation(Dictation::recording());
    // Each pass republishes the same recording and the same ready engine state, so nothing shown
    // changes.
    engine->report(EngineClient::State::ready);
    scheduler.runPending();
  }
  // Runs pending deferred deletions now, so a header dropped by a rebuild would already be null
  // when checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(delivered(), recording) << "the repeats reached the panel";
  EXPECT_FALSE(header.isNull()) << "the menu was made again";
  model->setDictation(Dictation::transcribing());
  scheduler.runPending();
  // A real change of state still reaches the panel.
  EXPECT_GT(delivered(), recording);
}

TEST_F(StatusItemInPanelTest, APanelStartedAgainGetsTheItemAgainAndOneThatRefusesItLeavesTheTrayIcon) {
  ASSERT_TRUE(test::spinUntil([&] { return !watcher_->items().isEmpty(); }));
  const QString first = service();
  // A new watcher on the same connection stands for a panel started again. The item registers once
  // more under the service name it already had.
  watcher_.reset();
  watcher_ = std::make_unique<test::FakeStatusNotifierWatcher>(panel_);
  ASSERT_TRUE(test::spinUntil([&] { return !watcher_->items().isEmpty(); }));
  EXPECT_EQ(watcher_->items(), QStringList{first});

  watcher_.reset();
  watcher_ = std::make_unique<test::FakeStatusNotifierWatcher>(panel_);
  watcher_->refuse = true;
  ASSERT_TRUE(test::spinUntil([&] {
    // runPending inside the wait lets the scheduled reaction to the refusal run, until the item
    // drops its notifier item.
    scheduler.runPending();
    return item_->notifierItem() == nullptr;
  }));
  // The item's old service name is no longer on the bus.
  EXPECT_FALSE(panel_.interface()->isServiceRegistered(first).value());
  EXPECT_EQ(item_->shownToolTip(), item_->toolTip().toHtmlEscaped());  // the tray icon's
}

// WCAG 2 relative luminance and contrast ratio.
double luminance(const QColor& c) {
  // Converts an sRGB channel to linear light: values up to 0.04045 are divided by 12.92, and
  // others are raised to the 2.4 power.
  auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  // The lighter luminance over the darker one, each plus 0.05. White on black gives 1.05 over
  // 0.05, which is 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The share of the glyph's pixels (at least half covered) that stand 3:1 apart from the panel
// once drawn on it: the part a user sees the shape by.
double legibleShare(const QImage& glyph, const QColor& panel) {
  QImage onPanel(glyph.size(), QImage::Format_ARGB32);
  // The same device pixel ratio makes drawImage at 0,0 cover the panel image pixel for pixel.
  onPanel.setDevicePixelRatio(glyph.devicePixelRatio());
  onPanel.fill(panel);
  QPainter(&onPanel).drawImage(0, 0, glyph);
  int covered = 0;
  int legible = 0;
  for (int y = 0; y < glyph.height(); ++y) {
    for (int x = 0; x < glyph.width(); ++x) {
      // Pixels under half alpha are not counted as part of the shape.
      if (qAlpha(glyph.pixel(x, y)) < 128) continue;
      ++covered;
      if (contrast(onPanel.pixelColor(x, y), panel) >= 3.0) ++legible;
    }
  }
  // A glyph with no covered pixel scores 0, never a division by zero.
  return covered == 0 ? 0.0 : double(legible) / covered;
}

TEST(StatusGlyphImageTest, ThePanelGlyphStandsOutOnALightPanelAndADarkOne) {
  const QColor red(220, 30, 30);
  for (const IconState state : {IconState::idle, IconState::recording, IconState::processing, IconState::error,
                                IconState::paused}) {
    // The sizes panels ask for: 16 to 48 px.
    for (const int px : {16, 18, 22, 24, 32, 36, 48}) {
      // Scale relative to the glyph's own size, which is 18 units since scale 4 renders 72 px; 36
      // px, for example, is scale 2.
      const qreal scale = px / qreal(StatusGlyphImage::size);
      // Light, mid-grey and dark panels; the grey one is the hardest for either ink.
      for (const QColor& panel : {QColor(0xF5, 0xF5, 0xF5), QColor(0x80, 0x80, 0x80), QColor(0x1E, 0x1E, 0x1E)}) {
        SCOPED_TRACE(testing::Message() << "state " << int(state) << " scale " << scale << " panel "
                                        << panel.name().toStdString());
        const QImage glyph = StatusGlyphImage::renderForPanel(state, red, scale);
        // At least a third of the covered pixels must stand 3:1 apart from the panel.
        EXPECT_GE(legibleShare(glyph, panel), 1.0 / 3);
      }
    }
  }
  // The glyph in one text colour vanishes on the panel of the other appearance.
  EXPECT_LT(legibleShare(StatusGlyphImage::render(IconState::idle, QColor(20, 20, 20), red, 2), QColor(0x1E, 0x1E, 0x1E)),
            1.0 / 3);
}

TEST(StatusGlyphImageTest, TheProcessingBadgeShowsTwoDotsOnADarkPanel) {
  const QColor dark(0x1E, 0x1E, 0x1E);
  for (const int px : {16, 18, 22, 24, 32}) {
    SCOPED_TRACE(px);
    const qreal scale = px / qreal(StatusGlyphImage::size);
    QImage onPanel(px, px, QImage::Format_ARGB32);
    onPanel.setDevicePixelRatio(scale);
    onPanel.fill(dark);
    QPainter(&onPanel).drawImage(0, 0, StatusGlyphImage::renderForPanel(IconState::processing, QColor(220, 30, 30), scale));
    // The columns right of the middle bar's foot, below the third bar, that hold a pixel
    // standing 4.5:1 apart from the panel.
    std::vector<bool> inked(static_cast<std::size_t>(px), false);
    // Scans from glyph unit 14 down and unit 10 rightwards, rounded up to pixels. A column is
    // marked when any pixel in it stands 4.5:1 apart from the panel.
    for (int y = qCeil(14 * scale); y < px; ++y) {
      for (int x = qCeil(10 * scale); x < px; ++x) {
        if (contrast(onPanel.pixelColor(x, y), dark) >= 4.5) inked[static_cast<std::size_t>(x)] = true;
      }
    }
    int runs = 0;
    // A run starts at each marked column whose left neighbour is unmarked, so two runs mean two
    // separate dots.
    for (std::size_t x = 0; x < inked.size(); ++x) runs += inked[x] && (x == 0 || !inked[x - 1]) ? 1 : 0;
    EXPECT_EQ(runs, 2) << "the dots are not two to see";
  }
}

TEST(StatusGlyphImageTest, TheErrorMarkIsDrawnInTheHaloNotThePanel) {
  // At scale 4, glyph units times 4 give pixels.
  const QImage error = StatusGlyphImage::renderForPanel(IconState::error, QColor(220, 30, 30), 4);
  // At (15.1, 3) the panel rendering is opaque and dark, the mark. Next to it at (13.2, 3.5) it is
  // light, the halo.
  EXPECT_GT(qAlpha(error.pixel(int(15.1 * 4), 3 * 4)), 200);
  EXPECT_LT(qGray(error.pixel(int(15.1 * 4), 3 * 4)), 60);
  EXPECT_GT(qGray(error.pixel(int(13.2 * 4), int(3.5 * 4))), 200);
}

// Reads alpha at glyph coordinates in an image rendered at scale 4; for example, (8, 9) is pixel
// (32, 36).
int alpha(const QImage& image, qreal x, qreal y) { return qAlpha(image.pixel(int(x * 4), int(y * 4))); }

TEST(StatusGlyphImageTest, BarsBadgesAndThePunchedMark) {
  const QColor ink(20, 20, 20);
  const QColor red(220, 30, 30);
  const QImage idle = StatusGlyphImage::render(IconState::idle, ink, red, 4);
  // The 18-unit glyph at scale 4 is 72 px square.
  EXPECT_EQ(idle.size(), QSize(72, 72));
  EXPECT_EQ(alpha(idle, 8, 9), 255);     // the middle bar
  EXPECT_EQ(alpha(idle, 15.8, 9), 0);    // no badge

  const QImage paused = StatusGlyphImage::render(IconState::paused, ink, red, 4);
  // Paused dims the bars to about 102 of 255 and adds an opaque mark at x 14.7.
  EXPECT_NEAR(alpha(paused, 8, 9), 102, 2);
  EXPECT_EQ(alpha(paused, 14.7, 9), 255);

  const QImage recording = StatusGlyphImage::render(IconState::recording, ink, red, 4);
  // The recording badge at pixel (63, 36) uses exactly the red passed in.
  EXPECT_EQ(QColor(recording.pixel(int(15.8 * 4), 36)).red(), 220);

  const QImage error = StatusGlyphImage::render(IconState::error, ink, red, 4);
  // In render the error mark is punched out: transparent at (15.1, 3) while the glyph beside it at
  // (13.2, 3.5) is opaque.
  EXPECT_EQ(alpha(error, 15.1, 3), 0);
  EXPECT_EQ(alpha(error, 13.2, 3.5), 255);
}

}  // namespace
}  // namespace quorvel

#include "status_item_controller_test.moc"
