/*
 * Checks the diagnostics page: its permission and login rows, the recognition block, the self-test
 * check with its busy indicator, the copied support report and the developer section. The fixture
 * pairs a model fixture, which supplies the model, engine, permissions and a manual scheduler,
 * with a fake self-test engine whose answers the tests give by hand. Tests change state through
 * the model, the permissions fake or the scheduler, then read widgets by object name. Blocks of
 * the page are rebuilt on change, so widgets are looked up again after each step, and QPointer
 * identity shows which blocks were remade.
 */
#include "app/windows/diagnostics_tab.h"

#include <QApplication>
#include <QTest>
#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/design/palette.h"
#include "app/design/styled_button.h"
#include "app/support/appearance.h"
#include "app/windows/copy_button.h"
#include "app/selftest/self_test_recording.h"
#include "app/windows/status_value.h"
#include "fake_self_test_engine.h"
#include "model_fixture.h"
#include "support/qt/pixel_probe.h"
#include "support/temp_dir.h"
#include "tab_path.h"
#include "support/write_file.h"
#include "wav_bytes.h"

namespace quorvel {
namespace {

class DiagnosticsTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Writes the check recording that the self-test's locator lambda hands out on each request.
    test::writeFile(dir_ / "SelfTest.wav", test::wavBytes(1, 16000, 16, 1600));
    // Built anew for every test; the no-recording test swaps in its own action before opening the
    // page.
    selfTest_ = SelfTestAction::create(engine_, [this] { return std::optional(dir_ / "SelfTest.wav"); }, f_.scheduler);
  }
  // engine_ is shared with selfTest_, so its queued requests are cleared after each test.
  void TearDown() override { engine_->requests.clear(); }

  std::unique_ptr<DiagnosticsTab> open() {
    DiagnosticsTab::Dependencies d;
    d.model = f_.model.get();
    d.selfTest = selfTest_.get();
    d.scheduler = &f_.scheduler;
    d.microphoneInUse = &microphone_;
    // These lambdas read the fixture's fields on each call, so a test can flip loginEnabled_ or
    // awaiting_ after opening and see the row change on the next refresh.
    d.loginItem.isEnabled = [this] { return loginEnabled_; };
    d.loginItem.awaitingApproval = [this] { return awaiting_; };
    d.loginItem.openSettings = [this] { ++loginSettingsOpened_; };
    d.loginItemStatus = [] { return QStringLiteral("Off (autostart entry)"); };
    auto tab = std::make_unique<DiagnosticsTab>(std::move(d));
    // 640 × 540 is the size the settings window gives this page.
    tab->resize(640, 540);
    tab->show();
    return tab;
  }
  template <typename T = QWidget>
  static T* find(QWidget& page, const char* name) {
    // Returns the first widget of that name that is visible to the page, so collapsed sections and
    // hidden leftovers read as nullptr; tests use nullptr to assert a row is absent.
    for (auto* w : page.findChildren<T*>(QString::fromLatin1(name))) {
      if (w->isVisibleTo(&page)) return w;
    }
    return nullptr;
  }
  // The engine starts with a model set of the given name, and the page shows it.
  void loadModelSet(const std::string& name) {
    f_.model->startEngine();
    // Only the name matters to these tests; finishWarmUp queues the update and runPending delivers
    // it before the layout is processed.
    f_.engine->finishWarmUp(EngineInfo(name, 120, 30, true, "cpu", 4, "abc", "v5", 1 << 20));
    f_.scheduler.runPending();
    QApplication::processEvents();
  }
  static QString labelText(QWidget& page, const char* name) {
    QWidget* w = find(page, name);
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    return w != nullptr ? w->accessibleName() : QStringLiteral("<none>");
  }

  test::ModelFixture f_;
  test::TempDir dir_;
  std::shared_ptr<test::FakeSelfTestEngine> engine_ = std::make_shared<test::FakeSelfTestEngine>();
  std::shared_ptr<SelfTestAction> selfTest_;
  // The page watches this for the selected device; each set() updates the device row.
  Observable<std::optional<MicrophoneSelection>> microphone_;
  bool loginEnabled_ = true;
  bool awaiting_ = false;
  // Counts calls to the login item's openSettings.
  int loginSettingsOpened_ = 0;
};

TEST_F(DiagnosticsTabTest, TheMicrophoneRowOffersWhatEachPermissionStateAllows) {
  using Mic = Permissions::Microphone;
  // Every permission state gets a fresh page, with the request and opened counters reset first so
  // each click is counted alone.
  for (const Mic mic : {Mic::authorized, Mic::notDetermined, Mic::denied, Mic::restricted, Mic::unknown}) {
    SCOPED_TRACE(std::string(Permissions::rawValue(mic)));
    f_.grant(mic, true);
    f_.permissions->opened.clear();
    f_.permissions->microphoneRequests = 0;
    auto page = open();
    QWidget* control = find(*page, "diagnostics.microphone");
    ASSERT_NE(control, nullptr);
    if (mic == Mic::authorized) {
      EXPECT_EQ(control->accessibleName(), "Allowed");
      continue;
    }
    // When the state is not determined, the row's control is the button itself; in every other
    // state the button sits inside the row.
    auto* button = mic == Mic::notDetermined ? qobject_cast<StyledButton*>(control) : control->findChild<StyledButton*>();
    ASSERT_NE(button, nullptr);
    // Taken before the click, so the unknown case can show the click read the permissions again.
    const int reads = f_.permissions->reads;
    if (mic == Mic::unknown) {
      // No sound server is no refusal: the row says so and looks again.
      EXPECT_EQ(button->text(), "Check Again");
      EXPECT_NE(control->findChild<StatusValue*>(), nullptr);
      EXPECT_EQ(control->findChild<StatusValue*>()->accessibleName(), "No sound server or microphone found");
    } else {
      EXPECT_EQ(button->text(), mic == Mic::notDetermined ? "Allow" : "Open Settings");
    }
    button->click();
    if (mic == Mic::notDetermined) {
      EXPECT_EQ(f_.permissions->microphoneRequests, 1);
    } else if (mic == Mic::unknown) {
      EXPECT_TRUE(f_.permissions->opened.empty());
      EXPECT_GT(f_.permissions->reads, reads);
    } else {
      // Denied and restricted both open the microphone privacy pane instead of asking again.
      EXPECT_EQ(f_.permissions->opened, std::vector<std::string>{"Privacy_Microphone"});
    }
  }
}

TEST_F(DiagnosticsTabTest, AccessibilityAndLoginItemRows) {
  f_.grant(Permissions::Microphone::authorized, false);
  // Set before opening, so the first build of the login row already shows it waiting.
  awaiting_ = true;
  auto page = open();
  const auto labels = page->findChildren<QLabel*>();
  EXPECT_TRUE(std::ranges::any_of(labels, [](const QLabel* l) { return l->text().contains("XTEST and XInput 2.1"); }))
      << "the row does not say what the session lacks";
  auto* check = find(*page, "diagnostics.accessibility")->findChild<StyledButton*>();
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->text(), "Check Again");
  // An X11 session now offers what typing needs; nothing told the model, the button asks.
  f_.permissions->accessibility = true;
  check->click();
  EXPECT_EQ(labelText(*page, "diagnostics.accessibility"), "Allowed");
  f_.grant(Permissions::Microphone::authorized, false);
  // Waiting for approval wins over the enabled state.
  auto* login = find(*page, "diagnostics.login");
  ASSERT_NE(login->findChild<StatusValue*>(), nullptr);
  EXPECT_EQ(login->findChild<StatusValue*>()->accessibleName(), "Waiting for approval");
  login->findChild<StyledButton*>()->click();
  EXPECT_EQ(loginSettingsOpened_, 1);
  awaiting_ = false;
  loginEnabled_ = false;
  // The new login values show only after the page is refreshed; this grant is what brings the
  // refresh here.
  f_.grant(Permissions::Microphone::authorized, true);
  EXPECT_EQ(labelText(*page, "diagnostics.login"), "Off");
  EXPECT_EQ(labelText(*page, "diagnostics.accessibility"), "Allowed");
}

// Each reason typing cannot work is named, also when one follows another while the page is open.
TEST_F(DiagnosticsTabTest, TheAccessibilityRowSaysWhyTypingIsUnavailable) {
  using Trust = AccessibilityProbe::Trust;
  struct Case {
    Trust trust;
    const char* value;
    const char* detail;
  };
  // Only a missing display reads "Not allowed"; the other reasons are "Unavailable" because they
  // may pass on their own.
  const Case cases[] = {
      {Trust::noDisplay, "Not allowed",
       "To type the dictated text in other apps. Needs an X11 session whose server offers XTEST and XInput 2.1."},
      {Trust::connectionLost, "Unavailable",
       "To type the dictated text in other apps. The connection to the X server was lost; Quorvel tries again every "
       "few seconds."},
      {Trust::hotkeyRefused, "Unavailable",
       "To type the dictated text in other apps. The X server refused the hotkey's key events; Quorvel tries again "
       "every few seconds."},
      {Trust::missingExtensions, "Unavailable",
       "To type the dictated text in other apps. This X server lacks XTEST or XInput 2.1, which typing needs."},
  };
  auto page = open();
  // The cases run in order on one page, so each update must replace the previous reason's detail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value + std::string(" ") + c.detail);
    f_.permissions->untrusted = c.trust;
    // Setting the reason alone does not redraw; the grant makes the page read the permissions
    // again.
    f_.grant(Permissions::Microphone::authorized, false);
    QWidget* row = find(*page, "diagnostics.accessibility");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->findChild<StatusValue*>(), nullptr);
    EXPECT_EQ(row->findChild<StatusValue*>()->accessibleName().toStdString(), c.value);
    ASSERT_NE(row->findChild<StyledButton*>(), nullptr);
    EXPECT_EQ(row->findChild<StyledButton*>()->text(), "Check Again");
    const auto labels = page->findChildren<QLabel*>();
    // Only visible labels count, so a detail left hidden from an earlier case cannot satisfy the
    // check.
    EXPECT_TRUE(std::ranges::any_of(labels, [&](const QLabel* l) { return l->isVisibleTo(page.get()) && l->text() == c.detail; }));
  }
  // The connection is back: the next poll finds it.
  f_.permissions->accessibility = true;
  // Stands in for the periodic poll that notices the connection is back.
  f_.model->refreshPermissions();
  EXPECT_EQ(labelText(*page, "diagnostics.accessibility"), "Allowed");
}

TEST_F(DiagnosticsTabTest, RecognitionBeforeAndAfterTheFirstDictation) {
  auto page = open();
  EXPECT_EQ(labelText(*page, "diagnostics.model"), "GigaAM v3 — on this computer");
  EXPECT_EQ(labelText(*page, "diagnostics.state"), "Starting…");
  EXPECT_EQ(labelText(*page, "diagnostics.lastDictation"), "None yet");
  EXPECT_EQ(labelText(*page, "diagnostics.device"), "No microphone found");
  // Before any dictation the microphone-start and last-error rows are not shown at all.
  EXPECT_EQ(find(*page, "diagnostics.microphoneStart"), nullptr);
  EXPECT_EQ(find(*page, "diagnostics.lastError"), nullptr);

  // Markup in the message must appear as literal text, not be rendered.
  f_.failEngine("The model files are <b>damaged</b>.");
  DictationTimings timings;
  // 1234 ms is shown as "1.2 s" and 12.5 ms rounds to "13 ms".
  timings.releaseToTypedMs = 1234;
  timings.microphoneStartMs = 12.5;
  f_.model->setLastTimings(timings);
  MicrophoneSelection selection;
  selection.device = AudioInputDevice{.id = 3, .name = "USB <i>Mic</i>", .isBuiltIn = false, .isInternalMicrophone = false, .source = "usb"};
  microphone_.set(selection);
  EXPECT_EQ(labelText(*page, "diagnostics.state"), "Error");
  EXPECT_EQ(labelText(*page, "diagnostics.failure"), "The model files are <b>damaged</b>.");
  EXPECT_EQ(labelText(*page, "diagnostics.lastDictation"), "1.2 s from release to text");
  EXPECT_EQ(labelText(*page, "diagnostics.microphoneStart"), "13 ms");
  EXPECT_EQ(labelText(*page, "diagnostics.device"), "USB <i>Mic</i>");
  // Plain text format is what keeps the device name's tags literal.
  EXPECT_EQ(find<QLabel>(*page, "diagnostics.device")->textFormat(), Qt::PlainText);
  EXPECT_EQ(labelText(*page, "diagnostics.lastError"), "The model files are <b>damaged</b>.");

  // A name that fits the row keeps to one line, in the settings window's width.
  page->resize(640, 588);
  selection.device->name = "USB Headset <b>Pro</b> %1";
  microphone_.set(selection);
  QApplication::processEvents();
  auto* device = find<QLabel>(*page, "diagnostics.device");
  ASSERT_NE(device, nullptr);
  // Less than two line spacings tall means the name took a single line.
  EXPECT_LT(device->height(), 2 * device->fontMetrics().lineSpacing()) << device->height();
}

TEST_F(DiagnosticsTabTest, TheModelIsTheOneTheEngineReports) {
  auto page = open();
  // The developer section is opened first so its model row exists when the engine reports.
  find<QAbstractButton>(*page, "diagnostics.developer")->click();
  f_.model->startEngine();
  f_.engine->finishWarmUp(EngineInfo("my-own-rnnt", 120, 30, true, "cpu", 4, "abc", "v5", 1 << 20));
  f_.scheduler.runPending();
  // The engine's reported name replaces the default "GigaAM v3".
  EXPECT_EQ(labelText(*page, "diagnostics.model"), "my-own-rnnt — on this computer");
  auto* developerModel = find(*page, "diagnostics.developerModel");
  ASSERT_NE(developerModel, nullptr);
  // The value is the last label in the developer row, after its caption.
  EXPECT_EQ(developerModel->findChildren<QLabel*>().back()->text(), "my-own-rnnt");
}

// A model set of the user's may name itself at length; the page stays as wide as the window and
// every value in view, the name wrapped. The settings window gives the page 640 × 540.
TEST_F(DiagnosticsTabTest, ALongModelNameKeepsEveryValueInView) {
  const std::string name = "Synthetic-speech demo RNN-T (Russian, 16 kHz, greedy transducer decoding, fp32 weights) v2";
  // Pins the length so the name stays long enough to test wrapping.
  ASSERT_EQ(name.size(), 90u);
  // Setting timings and an error makes the last-dictation and last-error rows appear.
  f_.model->setLastTimings(DictationTimings{});
  f_.model->setLastError("The microphone stopped.");
  auto page = open();
  find<QAbstractButton>(*page, "diagnostics.developer")->click();
  find<StyledButton>(*page, "diagnostics.check")->click();
  // The check's failure text also carries the long name, so the result row is measured too.
  engine_->answer(EngineClientError::engine(5, "The engine could not load " + name + " from the bundle's models folder."));
  loadModelSet(name);
  const QWidget* viewport = page->viewport();
  // A content widget wider than the viewport would need horizontal scrolling.
  EXPECT_LE(page->widget()->width(), viewport->width());
  for (const char* value : {"diagnostics.microphone", "diagnostics.accessibility", "diagnostics.login", "diagnostics.model",
                            "diagnostics.state", "diagnostics.lastDictation", "diagnostics.device", "diagnostics.lastError",
                            "diagnostics.result"}) {
    SCOPED_TRACE(value);
    QWidget* shown = find(*page, value);
    ASSERT_NE(shown, nullptr);
    // Each value's rectangle in viewport coordinates must lie within columns 0 to width − 1.
    const QRect at(shown->mapTo(viewport, QPoint()), shown->size());
    EXPECT_GE(at.left(), 0);
    EXPECT_LE(at.right(), viewport->width() - 1);
  }
  auto* developerModel = find(*page, "diagnostics.developerModel");
  ASSERT_NE(developerModel, nullptr);
  QLabel* developerName = developerModel->findChildren<QLabel*>().back();
  EXPECT_LE(developerName->mapTo(viewport, QPoint(developerName->width(), 0)).x(), viewport->width());
  auto* shownName = find<QLabel>(*page, "diagnostics.model");
  // A label shorter than heightForWidth at its own width would clip wrapped lines.
  EXPECT_GE(shownName->height(), shownName->heightForWidth(shownName->width())) << "the name is cut";
}

// Names with no break in them (a sound-server node name, a set named in one word): each value
// shows the name shortened in its middle, inside the window, and gives it whole to the tooltip
// and to assistive technology.
TEST_F(DiagnosticsTabTest, NamesWithNoBreakStayInViewAndWholeForAssistiveTechnology) {
  // Built by repeating a piece and cutting to an exact length: 112 characters for the model and 99
  // for the device, with no spaces in either.
  std::string model = "Synthetic_speech_demo_RNN-T_Russian_16kHz_greedy_transducer_decoding_fp32_weights_";
  while (model.size() < 112) model += "v2";
  model.resize(112);
  std::string device = "alsa_input.usb-Generic_USB_Audio_Device_";
  while (device.size() < 99) device += "0123456789ABCDEF";
  device.resize(99);
  MicrophoneSelection external;
  external.device = AudioInputDevice{7, device, false, false, "usb"};
  microphone_.set(external);
  f_.model->setLastError("Could not open " + device + ".");
  auto page = open();
  find<QAbstractButton>(*page, "diagnostics.developer")->click();
  loadModelSet(model);
  const QWidget* viewport = page->viewport();
  EXPECT_LE(page->widget()->width(), viewport->width());
  struct Case {
    QLabel* label;
    std::string whole;
  };
  auto* developerModel = find(*page, "diagnostics.developerModel");
  ASSERT_NE(developerModel, nullptr);
  const Case cases[] = {
      {find<QLabel>(*page, "diagnostics.model"), model + " — on this computer"},
      {find<QLabel>(*page, "diagnostics.device"), device},
      {find<QLabel>(*page, "diagnostics.lastError"), "Could not open " + device + "."},
      {developerModel->findChildren<QLabel*>().back(), model},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.whole);
    ASSERT_NE(c.label, nullptr);
    const QRect at(c.label->mapTo(viewport, QPoint()), c.label->size());
    EXPECT_GE(at.left(), 0);
    EXPECT_LE(at.right(), viewport->width() - 1);
    // Every space-separated word of the shown text must fit the label's content width, so no
    // unbreakable run spills out.
    for (const QString& word : c.label->text().split(QLatin1Char(' '))) {
      EXPECT_LE(c.label->fontMetrics().horizontalAdvance(word), c.label->contentsRect().width()) << word.toStdString();
    }
    // The shown text is shortened; the tooltip and the accessible name still carry the whole name.
    EXPECT_NE(c.label->text().toStdString(), c.whole);
    EXPECT_EQ(c.label->toolTip().toStdString(), c.whole);
    EXPECT_EQ(c.label->accessibleName().toStdString(), c.whole);
  }
}

// A model set that brings no check recording: the engine's answer shows as such, with no error.
TEST_F(DiagnosticsTabTest, WithoutACheckRecordingTheEnginesAnswerIsNoFailure) {
  // The locator finds no recording; the action is replaced before the page is opened so the page
  // uses this one.
  selfTest_ = SelfTestAction::create(engine_, [] { return std::nullopt; }, f_.scheduler);
  auto page = open();
  find<StyledButton>(*page, "diagnostics.check")->click();
  // The 230 passed here is the engine time that reappears in the result sentence.
  engine_->answer(test::transcript("", 1.0, 230));
  f_.scheduler.runPending();
  EXPECT_EQ(labelText(*page, "diagnostics.result"),
            "The engine answered in 230 ms. The installed model set brings no check recording, so no text was compared.");
  auto* glyph = find(*page, "diagnostics.result")->findChild<StatusGlyph*>();
  ASSERT_NE(glyph, nullptr);
  // With no recording the answer is marked ok, not as a failure.
  EXPECT_EQ(glyph->kind(), StatusGlyph::Kind::ok);
}

TEST_F(DiagnosticsTabTest, ARunningCheckDisablesItsButtonAndShowsTheIndicatorUntilItsResult) {
  auto page = open();
  find<StyledButton>(*page, "diagnostics.check")->click();
  // While the check runs: its button is disabled, the busy bar shows and no result row exists.
  EXPECT_FALSE(find<StyledButton>(*page, "diagnostics.check")->isEnabled());
  EXPECT_NE(find<QProgressBar>(*page, "diagnostics.busy"), nullptr);
  EXPECT_EQ(find(*page, "diagnostics.result"), nullptr);
  // Answering with the bundled sentence itself makes the comparison pass.
  engine_->answer(test::transcript(std::string(SelfTestRecording::bundledSentence)));
  f_.scheduler.runPending();
  EXPECT_TRUE(find<StyledButton>(*page, "diagnostics.check")->isEnabled());
  EXPECT_EQ(find<QProgressBar>(*page, "diagnostics.busy"), nullptr);
  EXPECT_EQ(labelText(*page, "diagnostics.result"), "Check passed: 1.3 s for 4.0 s of speech.");
}

TEST_F(DiagnosticsTabTest, AChangeRemakesOnlyTheBlockThatShowsItAndTheFocusStaysOnItsControl) {
  auto page = open();
  // Focus calls only take effect in the active window.
  QApplication::setActiveWindow(page.get());
  // QPointer clears itself if its widget is deleted, and comparing it with a fresh lookup tells
  // whether a block was rebuilt.
  QPointer<QWidget> report = find(*page, "diagnostics.report");
  QPointer<QWidget> state = find(*page, "diagnostics.state");
  QPointer<QWidget> microphone = find(*page, "diagnostics.microphone");
  report->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), report.data());

  // The engine's state: the recognition block only; the button the user is on stays.
  f_.failEngine("broken");
  EXPECT_EQ(labelText(*page, "diagnostics.state"), "Error");
  // A new state widget means the recognition block was rebuilt, while report and microphone keep
  // their pointers, so their blocks were left alone.
  EXPECT_NE(find(*page, "diagnostics.state"), state.data());
  EXPECT_EQ(find(*page, "diagnostics.report"), report.data());
  EXPECT_EQ(find(*page, "diagnostics.microphone"), microphone.data());
  EXPECT_EQ(QApplication::focusWidget(), report.data());

  // The check's state: its block is made again, the report's button moved into it with the focus.
  QPointer<QWidget> check = find(*page, "diagnostics.check");
  find<StyledButton>(*page, "diagnostics.check")->click();
  QApplication::processEvents();
  // The check block is rebuilt, yet the report button is the same object, moved into the new block
  // with its focus.
  EXPECT_NE(find(*page, "diagnostics.check"), check.data());
  EXPECT_EQ(find(*page, "diagnostics.report"), report.data());
  EXPECT_EQ(QApplication::focusWidget(), report.data());
  EXPECT_EQ(find(*page, "diagnostics.microphone"), microphone.data());
}

// The check run from the keyboard: while it runs the focus waits on the next button of its
// block, then comes back; the Tab order still goes down the page.
TEST_F(DiagnosticsTabTest, AKeyboardCheckKeepsTheFocusInItsBlockAndTheTabOrderDownThePage) {
  auto page = open();
  QApplication::setActiveWindow(page.get());
  find(*page, "diagnostics.check")->setFocus(Qt::TabFocusReason);
  // A disabled button cannot hold focus, so while the check runs the focus waits on the report
  // button, the next one in its block.
  QTest::keyClick(find(*page, "diagnostics.check"), Qt::Key_Space);
  ASSERT_FALSE(find<StyledButton>(*page, "diagnostics.check")->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), find(*page, "diagnostics.report"));
  engine_->answer(test::transcript(std::string(SelfTestRecording::bundledSentence)));
  f_.scheduler.runPending();
  QWidget* check = find(*page, "diagnostics.check");
  // Once the result arrives the re-enabled check button takes the focus back.
  EXPECT_EQ(QApplication::focusWidget(), check);
  std::vector<QString> names;
  // The Tab stops after the check are report, then the developer toggle, and from there onward the
  // stops move down the page.
  for (QWidget* stop : test::tabPath(*check)) names.push_back(stop->objectName());
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "diagnostics.report");
  EXPECT_EQ(names[1], "diagnostics.developer");
  EXPECT_TRUE(test::goesDown(test::tabPath(*find(*page, "diagnostics.developer"))));
}

TEST_F(DiagnosticsTabTest, TheReportCopiedIsTheStateAtTheClick) {
  auto page = open();
  // The report must leave out transcript text.
  f_.model->setLastTranscript("never in a report");
  f_.grant(Permissions::Microphone::denied, false);
  find<StyledButton>(*page, "diagnostics.report")->click();
  const QString copied = QApplication::clipboard()->text();
  // The clipboard holds exactly what supportReport() gives at the click.
  EXPECT_EQ(copied, page->supportReport());
  EXPECT_TRUE(copied.contains("microphone: denied"));
  EXPECT_FALSE(copied.contains("never in a report"));
}

TEST_F(DiagnosticsTabTest, TheReportKeepsItsCopiedForItsTimeWhenTheCheckBlockIsMadeAgain) {
  auto page = open();
  find<StyledButton>(*page, "diagnostics.report")->click();
  // The report button is 1.0 s into its copied state when the check block is rebuilt.
  f_.scheduler.advance(1.0);
  find<StyledButton>(*page, "diagnostics.check")->click();
  QApplication::processEvents();
  ASSERT_NE(find(*page, "diagnostics.busy"), nullptr);
  EXPECT_TRUE(find<CopyButton>(*page, "diagnostics.report")->copied());
  f_.scheduler.advance(0.5);
  // Another 0.5 s, 1.5 s in all, ends it: the copied state lasts between 1.0 and 1.5 s and
  // survives the rebuild.
  EXPECT_FALSE(find<CopyButton>(*page, "diagnostics.report")->copied());
}

TEST_F(DiagnosticsTabTest, ForDevelopersIsADisclosureLabelInText2WithoutABezel) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // The appearance is global; it is set back to light at the end so later tests start light.
    Appearance::current().dark.set(dark);
    auto page = open();
    auto* toggle = find<QAbstractButton>(*page, "diagnostics.developer");
    ASSERT_NE(toggle, nullptr);
    for (const bool expanded : {false, true}) {
      if (expanded) toggle->click();
      // Looked up again because the click may rebuild the toggle.
      toggle = find<QAbstractButton>(*page, "diagnostics.developer");
      EXPECT_EQ(toggle->text(), "For developers");
      const QImage image = test::rendered(*toggle);
      // Nothing behind the words, pressed or not.
      for (const QPoint edge : {QPoint(1, image.height() / 2), QPoint(image.width() - 2, image.height() / 2)}) {
        EXPECT_EQ(image.pixelColor(edge).alpha(), 0) << expanded;
      }
      // Its most opaque ink is text2.
      QPoint inked;
      // Scans for the most opaque pixel, which is where the text's ink is strongest.
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          if (image.pixelColor(x, y).alpha() > image.pixelColor(inked).alpha()) inked = QPoint(x, y);
        }
      }
      // Compared with text2 as resolved for the current mode.
      EXPECT_TRUE(test::pixelNear(image, inked.x(), inked.y(), Palette::text2().resolve(dark))) << expanded;
    }
  }
  Appearance::current().dark.set(false);
}

TEST_F(DiagnosticsTabTest, TheDeveloperSectionStartsClosedAndShowsOnlyMeasuredFacts) {
  auto page = open();
  EXPECT_EQ(find(*page, "diagnostics.developerCard"), nullptr);
  find<QAbstractButton>(*page, "diagnostics.developer")->click();
  ASSERT_NE(find(*page, "diagnostics.developerCard"), nullptr);
  // The speed row appears only once timings are measured.
  EXPECT_EQ(find(*page, "diagnostics.speed"), nullptr);
  DictationTimings timings;
  timings.audioSeconds = 1;
  timings.engineMs = 40;
  f_.model->setLastTimings(timings);
  auto* speed = find(*page, "diagnostics.speed");
  ASSERT_NE(speed, nullptr);
  // 40 ms for 1 s of audio gives RTF 0.040, and 1 / 0.040 = 25× faster than speech.
  EXPECT_EQ(speed->findChildren<QLabel*>().back()->text(), "25× faster than speech (RTF 0.040)");
  EXPECT_TRUE(page->developerShown());
  // A second page starts closed, so the expanded state is not carried between pages.
  auto again = open();
  EXPECT_FALSE(again->developerShown());
}

}  // namespace
}  // namespace quorvel
