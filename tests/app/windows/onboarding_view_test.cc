/*
 * Tests onboarding in two layers. OnboardingFacts and TryStatus are pure decisions, checked
 * without widgets over the microphone states, accessibility, hotkeys and hands-free settings.
 * OnboardingView is then built over a temporary home: a real ConfigStore on a fake file watcher,
 * the ModelFixture's model over fake permissions and running apps, and the manual scheduler that
 * drives its permission poll. Tests change the world through f_.grant, conflict and store_->update
 * and move time with scheduler.advance. They read the page through visible children found by
 * object name, while the fixture counts done callbacks, config publications and glyph draws.
 */
#include "app/windows/onboarding_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/design/styled_button.h"
#include "app/design/themed_label.h"
#include "app/state/config_store.h"
#include "app/support/appearance.h"
#include "app/windows/onboarding_facts.h"
#include "app/windows/permission_row.h"
#include "app/windows/tray_hint.h"
#include "app/windows/try_it_box.h"
#include "app/windows/try_status.h"
#include "fake_file_watcher.h"
#include "model_fixture.h"
#include "settings_fixture.h"
#include "support/temp_dir.h"
#include "tab_path.h"

namespace quorvel {
namespace {

using Mic = Permissions::Microphone;
using Kind = AppModel::Dictation::Kind;

// The five microphone states that the matrices below walk through.
constexpr Mic kAllMicrophones[] = {Mic::authorized, Mic::denied, Mic::restricted, Mic::notDetermined, Mic::unknown};

// --- The decisions, without widgets ------------------------------------------------------

TEST(OnboardingFacts, ReadyExactlyWithAnAuthorisedMicrophoneAndAccessibility) {
  for (const Mic mic : kAllMicrophones) {
    for (const bool accessibility : {false, true}) {
      SCOPED_TRACE(std::string(Permissions::rawValue(mic)) + (accessibility ? " + accessibility" : ""));
      OnboardingFacts facts;
      facts.microphone = mic;
      facts.accessibilityGranted = accessibility;
      // Ready needs both; every other pair of the ten is not ready and shows the caption.
      const bool ready = mic == Mic::authorized && accessibility;
      EXPECT_EQ(facts.ready(), ready);
      if (ready) {
        EXPECT_EQ(facts.footerCaption(), nullptr);
      } else {
        EXPECT_STREQ(facts.footerCaption(), "Allow the microphone and Accessibility to continue.");
      }
      // The microphone action depends on the microphone alone: notDetermined asks, unknown checks
      // again, and the rest, authorized included, map to openSettings, though the view shows none
      // of these for authorized.
      const auto action = mic == Mic::notDetermined ? OnboardingFacts::MicrophoneAction::allow
                          : mic == Mic::unknown     ? OnboardingFacts::MicrophoneAction::checkAgain
                                                    : OnboardingFacts::MicrophoneAction::openSettings;
      EXPECT_EQ(facts.microphoneAction(), action);
    }
  }
}

// Of the hotkeys, only rightCommand, shown as Right Super, conflicts, and only when a conflicting
// app's name is set.
TEST(OnboardingFacts, ConflictOnlyWithTheRightSuperKeyAndAnApp) {
  for (const bool app : {false, true}) {
    for (const Hotkey hotkey : Hotkey::allCases()) {
      OnboardingFacts facts;
      facts.conflictingApp = app ? std::optional<std::string>("Wendrask") : std::nullopt;
      facts.hotkey = hotkey;
      EXPECT_EQ(facts.showsConflict(), app && hotkey == Hotkey::rightCommand) << app << " " << hotkey.rawValue();
    }
  }
}

// Without hands-free there is no hint, whatever singleTap says; with it, singleTap picks between
// once and twice.
TEST(OnboardingFacts, HandsFreeHintFollowsBothSettings) {
  const struct {
    bool handsFree;
    bool singleTap;
    const char* hint;
  } rows[] = {
      {false, false, nullptr},
      {false, true, nullptr},
      {true, true, "For a long text, tap the key once and speak without holding it; one more tap finishes."},
      {true, false, "For a long text, tap the key twice and speak without holding it; one more tap finishes."},
  };
  for (const auto& row : rows) {
    OnboardingFacts facts;
    facts.handsFree = row.handsFree;
    facts.handsFreeSingleTap = row.singleTap;
    if (row.hint == nullptr) {
      EXPECT_EQ(facts.handsFreeHint(), nullptr) << row.handsFree << row.singleTap;
    } else {
      EXPECT_STREQ(facts.handsFreeHint(), row.hint);
    }
  }
}

// Not ready wins over everything. Next, recording and transcribing decide regardless of the text.
// In the remaining states the text decides: whitespace-only text gives the instruction and any
// other text gives works.
TEST(TryStatus, NotReadyThenRecordingThenTranscribingThenTheBoxDecide) {
  const struct {
    bool ready;
    Kind dictation;
    const char* text;
    TryStatus::Kind expected;
  } rows[] = {
      {false, Kind::idle, "", TryStatus::Kind::notReady},
      {false, Kind::recording, "text", TryStatus::Kind::notReady},
      {false, Kind::transcribing, "text", TryStatus::Kind::notReady},
      {true, Kind::recording, "text", TryStatus::Kind::listening},
      {true, Kind::recording, "", TryStatus::Kind::listening},
      {true, Kind::transcribing, "text", TryStatus::Kind::recognising},
      {true, Kind::idle, "", TryStatus::Kind::instruction},
      {true, Kind::idle, " \n\t ", TryStatus::Kind::instruction},
      {true, Kind::idle, "  Hello\n", TryStatus::Kind::works},
      {true, Kind::paused, "", TryStatus::Kind::instruction},
      {true, Kind::paused, "Hello", TryStatus::Kind::works},
      {true, Kind::error, " ", TryStatus::Kind::instruction},
      {true, Kind::error, "Hello", TryStatus::Kind::works},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(TryStatus::decide(row.ready, row.dictation, QString::fromUtf8(row.text)), row.expected)
        << row.ready << " " << static_cast<int>(row.dictation) << " '" << row.text << "'";
  }
}

// rightCommand is named Right Super and rightOption Right Alt; only the instruction names the key.
TEST(TryStatus, TextsWithTheShippedTableNameTheKeyOnce) {
  EXPECT_EQ(TryStatus::text(TryStatus::Kind::instruction, Hotkey::rightCommand),
            "Click into the box, hold Right Super and say something.");
  EXPECT_EQ(TryStatus::text(TryStatus::Kind::instruction, Hotkey::rightOption),
            "Click into the box, hold Right Alt and say something.");
  EXPECT_EQ(TryStatus::text(TryStatus::Kind::notReady, Hotkey::rightCommand), "Allow access above first.");
  EXPECT_EQ(TryStatus::text(TryStatus::Kind::listening, Hotkey::rightCommand), "Listening… release when you are done.");
  EXPECT_EQ(TryStatus::text(TryStatus::Kind::recognising, Hotkey::rightCommand), "Recognising…");
  EXPECT_EQ(TryStatus::text(TryStatus::Kind::works, Hotkey::rightCommand), "It works. The same in any app.");
}

// --- The page ------------------------------------------------------------------------------

// The page's world in a temporary folder: the real store over its own config.json, the app
// model over fake permissions and running apps, a fake opener and the manual scheduler.
class OnboardingViewTest : public ::testing::Test {
 protected:
  // HOME and XDG_CONFIG_HOME point into the temporary folder, so the page and the store touch no
  // real user files.
  OnboardingViewTest() {
    qputenv("HOME", QByteArray::fromStdString(dir_.path().string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir_ / "config").string()));
    Appearance::current().dark.set(false);
    store_ = std::make_unique<ConfigStore>(dir_ / "config/quorvel/config.json", f_.scheduler, watcher_);
    store_->start();
    // published_ counts each config publication, so a test can check that one click writes exactly
    // once.
    configChanged_ = store_->config().subscribe([this](const QuorvelConfig&) { ++published_; });
    dependencies_.config = store_.get();
    dependencies_.model = f_.model.get();
    dependencies_.scheduler = &f_.scheduler;
    // The login item reads and writes only login_; the other two hooks answer false and do
    // nothing.
    dependencies_.loginItem = {[this] { return login_; }, [this](bool on) { login_ = on; }, [] { return false; }, [] {}};
    // Resources are name.ext under res in the temporary folder; a missing file gives nullopt, so a
    // test writes only the documents it needs.
    dependencies_.resource = [this](std::string_view name, std::string_view ext) -> std::optional<std::filesystem::path> {
      const auto path = dir_ / "res" / (std::string(name) + "." + std::string(ext));
      if (!std::filesystem::exists(path)) return std::nullopt;
      return path;
    };
    // Counts each draw and returns a solid square of the foreground colour, 18 px times the scale,
    // so a redraw shows up in glyphs_.
    dependencies_.idleGlyph = [this](const QColor& foreground, qreal scale) {
      ++glyphs_;
      QImage image(QSize(18, 18) * scale, QImage::Format_ARGB32_Premultiplied);
      image.fill(foreground);
      return image;
    };
  }

  // Each call builds a fresh view, and its done callback only counts.
  std::unique_ptr<OnboardingView> open() {
    auto view = std::make_unique<OnboardingView>(dependencies_, [this] { ++done_; });
    view->resize(view->sizeHint());  // as its window does, on a screen tall enough
    view->show();
    view->activateWindow();
    // Waiting until the window is active lets key clicks reach the page and lets focus behave as
    // it would in a real window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QApplication::processEvents();
    return view;
  }

  template <typename T = QWidget>
  static T* find(QWidget& view, const char* name) {
    for (T* widget : view.findChildren<T*>(QString::fromLatin1(name))) {
      if (widget->isVisibleTo(&view)) return widget;
    }
    return nullptr;
  }
  static QString labelText(QWidget& view, const char* name) {
    QLabel* label = find<QLabel>(view, name);
    // Gives an empty string when no such label is shown.
    return label ? label->text() : QString();
  }
  // The rendered sentence of a rich label, as it is read aloud.
  static QString spoken(QWidget& view, const char* name) {
    QWidget* widget = find(view, name);
    return widget ? widget->accessibleName() : QString();
  }
  static void press(QWidget& target, Qt::Key key) { QTest::keyClick(&target, key); }

  // Sets or clears the conflicting running apps; the permission refresh makes the model take the
  // new list.
  void conflict(bool on) {
    f_.apps->ids = on ? AppModel::conflictingAppIDs() : std::vector<std::string>{};
    f_.model->refreshPermissions();
  }

  // Members are built in this order and destroyed in reverse: the store, made from f_.scheduler
  // and watcher_, is destroyed before both of them, and configChanged_ is destroyed before the
  // store.
  test::TempDir dir_;
  test::ModelFixture f_;
  test::FakeFileWatcher watcher_;
  std::unique_ptr<ConfigStore> store_;
  OnboardingDependencies dependencies_;
  Observable<QuorvelConfig>::Subscription configChanged_;
  int published_ = 0;
  int done_ = 0;
  int glyphs_ = 0;
  bool login_ = false;
};

TEST_F(OnboardingViewTest, ReadyMatrixDrivesDoneReturnCaptionBoxAndStatus) {
  for (const Mic mic : kAllMicrophones) {
    for (const bool accessibility : {false, true}) {
      const std::string name = std::string(Permissions::rawValue(mic)) + (accessibility ? " + accessibility" : "");
      SCOPED_TRACE(name);
      f_.grant(mic, accessibility);
      auto view = open();
      const bool ready = mic == Mic::authorized && accessibility;
      EXPECT_EQ(view->doneButton()->isEnabled(), ready);
      EXPECT_EQ(find(*view, "onboarding.footerCaption") != nullptr, !ready);
      if (!ready) {
        EXPECT_EQ(labelText(*view, "onboarding.footerCaption"), "Allow the microphone and Accessibility to continue.");
      }
      EXPECT_EQ(view->tryItBox()->isEnabled(), ready);
      // The status text follows readiness and names the default hotkey, Right Super.
      EXPECT_EQ(labelText(*view, "onboarding.tryStatus"),
                ready ? "Click into the box, hold Right Super and say something." : "Allow access above first.");
      // When ready, Return and Enter each finish once, so done_ reaches 2; otherwise they do
      // nothing.
      done_ = 0;
      press(*view, Qt::Key_Return);
      press(*view, Qt::Key_Enter);
      EXPECT_EQ(done_, ready ? 2 : 0);
    }
  }
}

TEST_F(OnboardingViewTest, PermissionsGrantedWhileOpenEnableDoneWithinOnePoll) {
  f_.grant(Mic::authorized, false);
  auto view = open();
  EXPECT_FALSE(view->doneButton()->isEnabled());
  f_.permissions->accessibility = true;  // granted outside the app; nothing tells the model
  // One poll interval is enough for the page to read the new trust and enable Done.
  f_.scheduler.advance(OnboardingView::kPollSeconds);
  EXPECT_TRUE(view->doneButton()->isEnabled());
  EXPECT_EQ(find(*view, "onboarding.footerCaption"), nullptr);
  // Return and a click on Done both finish.
  press(*view, Qt::Key_Return);
  EXPECT_EQ(done_, 1);
  QTest::mouseClick(view->doneButton(), Qt::LeftButton);
  EXPECT_EQ(done_, 2);
}

TEST_F(OnboardingViewTest, ReturnInTheBoxBreaksTheLineAndEndsNothing) {
  auto view = open();
  QPlainTextEdit* editor = view->tryItBox()->editor();
  editor->setFocus();
  QTest::keyClicks(editor, "one");
  press(*editor, Qt::Key_Return);
  QTest::keyClicks(editor, "two");
  // Return inserts a newline in the editor instead of reaching the page's default button.
  EXPECT_EQ(view->tryItBox()->text(), "one\ntwo");
  EXPECT_EQ(done_, 0);
  // The default model is ready, so the typed text turns the status into the works line.
  EXPECT_TRUE(find(*view, "onboarding.tryWorks") != nullptr);
  EXPECT_EQ(find(*view, "onboarding.tryStatus"), nullptr);
}

TEST_F(OnboardingViewTest, TryStatusFollowsTheDictationAndTheBox) {
  auto view = open();
  // Reads works when that widget is shown, and otherwise the status label's text.
  const auto status = [&] {
    if (find(*view, "onboarding.tryWorks") != nullptr) return QStringLiteral("works");
    return labelText(*view, "onboarding.tryStatus");
  };
  EXPECT_EQ(status(), "Click into the box, hold Right Super and say something.");
  view->tryItBox()->setText(" \n ");
  EXPECT_EQ(status(), "Click into the box, hold Right Super and say something.");
  f_.model->setDictation(AppModel::Dictation::recording());
  EXPECT_EQ(status(), "Listening… release when you are done.");
  view->tryItBox()->setText("Testing");
  // Text typed while recording does not change the listening status.
  EXPECT_EQ(status(), "Listening… release when you are done.");
  f_.model->setDictation(AppModel::Dictation::transcribing());
  EXPECT_EQ(status(), "Recognising…");
  f_.model->setDictation(AppModel::Dictation::idle());
  EXPECT_EQ(status(), "works");
  f_.model->setDictation(AppModel::Dictation::paused());
  EXPECT_EQ(status(), "works");
  f_.model->setDictation(AppModel::Dictation::error("engine gone"));
  EXPECT_EQ(status(), "works");
  view->tryItBox()->setText("");
  EXPECT_EQ(status(), "Click into the box, hold Right Super and say something.");
  // Losing the microphone makes the page not ready, which wins over the box's text.
  f_.grant(Mic::denied, true);
  view->tryItBox()->setText("Testing");
  EXPECT_EQ(status(), "Allow access above first.");
}

TEST_F(OnboardingViewTest, OneSpaceHidesThePlaceholder) {
  auto view = open();
  TryItBox* box = view->tryItBox();
  EXPECT_TRUE(box->placeholder()->isVisibleTo(box));
  EXPECT_EQ(box->placeholder()->text(), "For example: “Testing, one, two, three”");
  box->editor()->setFocus();
  QTest::keyClick(box->editor(), Qt::Key_Space);
  // A single space is whitespace-only text, which the status treats as empty, yet it hides the
  // placeholder.
  EXPECT_EQ(box->text(), " ");
  EXPECT_FALSE(box->placeholder()->isVisibleTo(box));
  QTest::keyClick(box->editor(), Qt::Key_Backspace);
  EXPECT_TRUE(box->placeholder()->isVisibleTo(box));
}

TEST_F(OnboardingViewTest, DisabledBoxTakesNeitherFocusNorText) {
  // notDetermined makes the page not ready.
  f_.grant(Mic::notDetermined, true);
  auto view = open();
  TryItBox* box = view->tryItBox();
  box->editor()->setFocus();
  EXPECT_FALSE(box->editor()->hasFocus());
  QTest::keyClicks(box->editor(), "abc");
  EXPECT_TRUE(box->text().isEmpty());
  // The disabled box carries a graphics effect, which is removed once the page becomes ready.
  EXPECT_NE(box->graphicsEffect(), nullptr);
  f_.grant(Mic::authorized, true);
  EXPECT_TRUE(box->isEnabled());
  EXPECT_EQ(box->graphicsEffect(), nullptr);
  box->editor()->setFocus();
  EXPECT_TRUE(box->focused());
}

TEST_F(OnboardingViewTest, ConflictBannerOnlyWithRightSuperAndAnAppAndItsButtonWritesOnce) {
  for (const bool app : {false, true}) {
    for (const Hotkey hotkey : Hotkey::allCases()) {
      SCOPED_TRACE(std::to_string(app) + " " + std::string(hotkey.rawValue()));
      // Each pair gets its config and running apps set before a fresh view opens.
      store_->update([hotkey](QuorvelConfig& config) { config.hotkey = hotkey; });
      conflict(app);
      auto view = open();
      EXPECT_EQ(find(*view, "onboarding.conflict") != nullptr, app && hotkey == Hotkey::rightCommand);
    }
  }
  // Then comes the conflicting state itself: Right Super with the app running.
  store_->update([](QuorvelConfig& config) { config.hotkey = Hotkey::rightCommand; });
  conflict(true);
  auto view = open();
  QWidget* banner = find(*view, "onboarding.conflict");
  ASSERT_NE(banner, nullptr);
  const QStringList texts = [&] {
    QStringList all;
    for (QLabel* label : banner->findChildren<QLabel*>()) all << label->text();
    return all;
  }();
  EXPECT_TRUE(texts.contains("Wendrask also listens to Right Super — both apps would type the text.")) << texts.join("|").toStdString();
  auto* button = find<StyledButton>(*view, "onboarding.switchToRightOption");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Switch to Right Alt");
  // The first 23 characters of the read-aloud sentence name the current key.
  EXPECT_EQ(spoken(*view, "onboarding.phrase").left(23), "Hold Right Super, speak");

  const int before = published_;
  const std::string fileBefore = test::readText(dir_ / "config/quorvel/config.json");
  QTest::mouseClick(button, Qt::LeftButton);
  QApplication::processEvents();
  // One click publishes the config exactly once and rewrites the file with the new hotkey.
  EXPECT_EQ(published_, before + 1);
  EXPECT_EQ(store_->config().get().hotkey, Hotkey::rightOption);
  const std::string fileAfter = test::readText(dir_ / "config/quorvel/config.json");
  EXPECT_NE(fileAfter, fileBefore);
  // The file is written with a space on each side of the colon.
  EXPECT_NE(fileAfter.find("\"hotkey\" : \"rightOption\""), std::string::npos) << fileAfter;
  EXPECT_EQ(find(*view, "onboarding.conflict"), nullptr);
  // The phrase is rebuilt for the new key, and putting the key into it must not double the word
  // hold.
  EXPECT_EQ(spoken(*view, "onboarding.phrase"),
            "Hold Right Alt, speak, release — the text appears where the cursor is. Recognition runs on this computer, "
            "without the internet.");
  EXPECT_FALSE(spoken(*view, "onboarding.phrase").contains("hold hold", Qt::CaseInsensitive));
}

// The hint changes with store updates while the page stays open; turning hands-free off hides it,
// whatever singleTap is.
TEST_F(OnboardingViewTest, HandsFreeHintFollowsOutsideChanges) {
  auto view = open();
  EXPECT_EQ(labelText(*view, "onboarding.handsFree"),
            "For a long text, tap the key twice and speak without holding it; one more tap finishes.");
  store_->update([](QuorvelConfig& config) { config.handsFreeSingleTap = true; });
  EXPECT_EQ(labelText(*view, "onboarding.handsFree"),
            "For a long text, tap the key once and speak without holding it; one more tap finishes.");
  store_->update([](QuorvelConfig& config) { config.handsFree = false; });
  EXPECT_EQ(find(*view, "onboarding.handsFree"), nullptr);
  store_->update([](QuorvelConfig& config) { config.handsFreeSingleTap = false; });
  EXPECT_EQ(find(*view, "onboarding.handsFree"), nullptr);
  store_->update([](QuorvelConfig& config) { config.handsFree = true; });
  EXPECT_EQ(labelText(*view, "onboarding.handsFree"),
            "For a long text, tap the key twice and speak without holding it; one more tap finishes.");
}

TEST_F(OnboardingViewTest, PollRefreshesThePermissionsEverySecondWhileShown) {
  auto view = open();
  const int start = f_.permissions->reads;
  // The poll runs every 1.0 s: nothing at 0.99, one read at 1.0, then three more over the next 3.0
  // s, five in all.
  f_.scheduler.advance(0.99);
  EXPECT_EQ(f_.permissions->reads, start);
  f_.scheduler.advance(0.01);
  EXPECT_EQ(f_.permissions->reads, start + 1);
  f_.scheduler.advance(1.0);
  EXPECT_EQ(f_.permissions->reads, start + 2);
  f_.scheduler.advance(3.0);
  EXPECT_EQ(f_.permissions->reads, start + 5);
  // Hiding stops the poll, and destroying the view leaves nothing scheduled that reads the
  // permissions.
  view->hide();
  f_.scheduler.advance(5.0);
  EXPECT_EQ(f_.permissions->reads, start + 5);
  view.reset();
  f_.scheduler.advance(5.0);
  EXPECT_EQ(f_.permissions->reads, start + 5);
}

// Every state the page can be in, the longest together (a conflicting app, nothing granted,
// the hands-free hint), fits its window: nothing scrolls, nothing is cut.
TEST_F(OnboardingViewTest, EveryStateFitsWithoutScrolling) {
  // Five microphone states, two accessibility answers, conflict or not, and three hands-free
  // settings make 60 states, each on a fresh view.
  for (const Mic mic : kAllMicrophones) {
    for (const bool accessibility : {false, true}) {
      for (const bool app : {false, true}) {
        // 0 is hands-free off, 1 is hands-free with two taps and 2 is hands-free with a single
        // tap.
        for (const int handsFree : {0, 1, 2}) {
          const std::string state = std::string(Permissions::rawValue(mic)) + (accessibility ? " typing" : "") +
                                    (app ? " conflict" : "") + " hands-free " + std::to_string(handsFree);
          SCOPED_TRACE(state);
          store_->update([&](QuorvelConfig& config) {
            config.handsFree = handsFree != 0;
            config.handsFreeSingleTap = handsFree == 2;
          });
          f_.grant(mic, accessibility);
          conflict(app);
          auto view = open();
          // On failure, the scroll bar's maximum tells by how many pixels the content overflows.
          EXPECT_FALSE(view->scrolls()) << "by " << view->scrollArea()->verticalScrollBar()->maximum() << " px";
          QWidget* hint = view->findChild<TrayHint*>();
          ASSERT_NE(hint, nullptr);
          const int hintBottom = hint->mapTo(view.get(), QPoint(0, hint->height())).y();
          // The tray hint's bottom lies exactly on the footer's top, so no page space is left
          // below it.
          EXPECT_EQ(hintBottom, view->footer()->y());
          // What the flexible space above the hint has beyond its least.

        }
      }
    }
  }
}

TEST_F(OnboardingViewTest, ShortContentFitsAndLongContentScrollsUnderAVisibleFooter) {
  // Without the hands-free hint the content is short enough for the page to take less than
  // kHeight.
  store_->update([](QuorvelConfig& config) { config.handsFree = false; });
  auto fits = open();
  EXPECT_LT(fits->height(), OnboardingView::kHeight);
  EXPECT_FALSE(fits->scrolls());
  EXPECT_FALSE(fits->scrollArea()->verticalScrollBar()->isVisible());
  // The page is as tall as its content: the tray hint lies on the footer, and above it only the
  // flexible space's least and the stack's spacing (12 + 16), no empty page.
  QWidget* hint = fits->findChild<TrayHint*>();
  ASSERT_NE(hint, nullptr);
  const int hintBottom = hint->mapTo(fits.get(), QPoint(0, hint->height())).y();
  EXPECT_EQ(hintBottom, fits->footer()->y());
  QWidget* tryIt = find(*fits, "onboarding.tryIt");
  ASSERT_NE(tryIt, nullptr);
  EXPECT_EQ(hint->mapTo(fits.get(), QPoint()).y() - tryIt->mapTo(fits.get(), QPoint(0, tryIt->height())).y(), 28);

  // The first run's page (hands-free hint, nothing granted, the long Accessibility detail)
  // fits too, its tray hint whole above the footer.
  store_->update([](QuorvelConfig& config) { config.handsFree = true; });
  f_.grant(Mic::notDetermined, false);
  auto firstRun = open();
  EXPECT_FALSE(firstRun->scrolls());
  QWidget* firstHint = firstRun->findChild<TrayHint*>();
  ASSERT_NE(firstHint, nullptr);
  EXPECT_EQ(firstHint->mapTo(firstRun.get(), QPoint(0, firstHint->height())).y(), firstRun->footer()->y());
  firstRun.reset();

  // Content taller than its page (a longer translation, say) scrolls: here the page is shorter.
  conflict(true);
  auto long_ = open();
  // Forcing the page 200 px shorter than kHeight makes the content of the conflict state overflow.
  long_->setFixedHeight(OnboardingView::kHeight - 200);
  QApplication::processEvents();
  EXPECT_TRUE(long_->scrolls());
  EXPECT_TRUE(long_->scrollArea()->verticalScrollBar()->isVisible());
  // Done is measured in the view's own coordinates, so it must lie wholly inside the view.
  const QRect done(long_->doneButton()->mapTo(long_.get(), QPoint()), long_->doneButton()->size());
  EXPECT_TRUE(long_->rect().contains(done)) << done.y();
  EXPECT_TRUE(long_->doneButton()->isVisible());
  EXPECT_EQ(long_->footer()->parentWidget(), long_.get()) << "the footer is never scrolled";
  // The footer sits flush with the view's bottom edge.
  EXPECT_EQ(long_->footer()->y() + long_->footer()->height(), long_->height());
}

TEST_F(OnboardingViewTest, MicrophoneRowOffersAllowOnlyBeforeTheUserWasAsked) {
  for (const Mic mic : kAllMicrophones) {
    SCOPED_TRACE(std::string(Permissions::rawValue(mic)));
    // Accessibility is granted, so only the microphone decides each row.
    f_.grant(mic, true);
    auto view = open();
    auto* row = view->findChild<PermissionRow*>(QStringLiteral("onboarding.microphone"));
    ASSERT_NE(row, nullptr);
    // Buttons that are absent or hidden come back null, so each check below is about which ones
    // are shown.
    auto* allow = find<StyledButton>(*view, "onboarding.microphone.allow");
    auto* settings = find<StyledButton>(*view, "onboarding.microphone.openSettings");
    auto* again = find<StyledButton>(*view, "onboarding.microphone.checkAgain");
    // The row counts as granted, with its allowed marker, only for authorized.
    EXPECT_EQ(row->granted(), mic == Mic::authorized);
    EXPECT_EQ(find(*row, "allowed") != nullptr, mic == Mic::authorized);
    EXPECT_EQ(allow != nullptr, mic == Mic::notDetermined);
    // No sound server is no refusal: nothing to open, only to look again.
    EXPECT_EQ(again != nullptr, mic == Mic::unknown);
    EXPECT_EQ(row->detailLabel()->text().contains("No sound server"), mic == Mic::unknown);
    // Open Settings is left for denied and restricted.
    EXPECT_EQ(settings != nullptr, mic != Mic::notDetermined && mic != Mic::authorized && mic != Mic::unknown);
    if (again != nullptr) {
      EXPECT_EQ(again->text(), "Check Again");
      // Check Again asks the permissions once more, which shows as more accessibility trust reads.
      const int reads = f_.permissions->reads;
      QTest::mouseClick(again, Qt::LeftButton);
      EXPECT_GT(f_.permissions->reads, reads);
    }
    if (settings != nullptr) {
      EXPECT_EQ(settings->text(), "Open Settings");
      f_.permissions->opened.clear();
      QTest::mouseClick(settings, Qt::LeftButton);
      // The pane anchor is the one string the page passes to openPrivacyPane.
      EXPECT_EQ(f_.permissions->opened, std::vector<std::string>{"Privacy_Microphone"});
    }
  }
}

TEST_F(OnboardingViewTest, AllowAsksTheSystemAndTheRowFollowsTheAnswer) {
  f_.grant(Mic::notDetermined, true);
  auto view = open();
  auto* allow = find<StyledButton>(*view, "onboarding.microphone.allow");
  ASSERT_NE(allow, nullptr);
  EXPECT_EQ(allow->text(), "Allow");
  // The fake answers at once; the user says no.
  QTest::mouseClick(allow, Qt::LeftButton);
  EXPECT_EQ(f_.permissions->microphoneRequests, 1);
  // The refusal is applied by hand, as the fake keeps its own microphone state.
  f_.permissions->mic = Mic::denied;
  f_.model->refreshPermissions();
  QApplication::processEvents();
  EXPECT_EQ(find(*view, "onboarding.microphone.allow"), nullptr);
  EXPECT_NE(find(*view, "onboarding.microphone.openSettings"), nullptr);
  // Granting afterwards replaces Open Settings with the allowed marker.
  f_.grant(Mic::authorized, true);
  QApplication::processEvents();
  EXPECT_EQ(find(*view, "onboarding.microphone.openSettings"), nullptr);
  EXPECT_NE(find(*view->findChild<PermissionRow*>(QStringLiteral("onboarding.microphone")), "allowed"), nullptr);
}

TEST_F(OnboardingViewTest, AccessibilityRowSaysWhatTheSessionLacksAndChecksAgain) {
  f_.grant(Mic::authorized, false);
  auto view = open();
  auto* row = view->findChild<PermissionRow*>(QStringLiteral("onboarding.accessibility"));
  ASSERT_NE(row, nullptr);
  const QString detail = row->detailLabel()->text();
  // The detail names what the session is missing in terms of XTEST, and mentions no other
  // platform's settings.
  EXPECT_TRUE(detail.startsWith("To type the dictated text in other apps. "));
  EXPECT_TRUE(detail.contains("XTEST")) << detail.toStdString();
  EXPECT_FALSE(detail.contains("macOS")) << detail.toStdString();
  EXPECT_FALSE(detail.contains("System Settings")) << detail.toStdString();
  // In this state the row offers Check Again instead of Open Settings.
  EXPECT_EQ(find(*view, "onboarding.accessibility.openSettings"), nullptr);
  auto* check = find<StyledButton>(*view, "onboarding.accessibility.checkAgain");
  ASSERT_NE(check, nullptr);
  // The session now offers what typing needs; nothing told the model, the button asks.
  f_.permissions->accessibility = true;
  QTest::mouseClick(check, Qt::LeftButton);
  QApplication::processEvents();  // a control added to a shown row shows on the next turn
  // Once access is granted, the detail shrinks to its first sentence.
  EXPECT_EQ(row->detailLabel()->text(), "To type the dictated text in other apps.");
  EXPECT_EQ(find(*view, "onboarding.accessibility.checkAgain"), nullptr);
  EXPECT_NE(find(*row, "allowed"), nullptr);
}

TEST_F(OnboardingViewTest, TermsLineOpensTheDocumentsThatComeWithTheApp) {
  // The documents go where dependencies_.resource looks: res under the temporary folder.
  test::writeText(dir_ / "res/Terms.md", "The **terms** of use\n");
  test::writeText(dir_ / "res/Privacy.md", "The privacy statement\n");
  auto view = open();
  auto* terms = find<QLabel>(*view, "onboarding.terms");
  ASSERT_NE(terms, nullptr);
  EXPECT_EQ(terms->accessibleName(),
            "Using Quorvel means accepting its terms. How data is handled: the privacy policy.");
  const QString html = terms->text();
  // The label holds two in-page links and no web address; each link names a document by a short
  // key.
  EXPECT_EQ(html.count("<a href="), 2);
  EXPECT_FALSE(html.contains("http")) << html.toStdString();
  const struct {
    const char* link;
    const char* shown;
  } rows[] = {{"terms", "The terms of use"}, {"privacy", "The privacy statement"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.link);
    // The test emits the link the way a click on it would.
    Q_EMIT terms->linkActivated(QString::fromLatin1(row.link));
    QApplication::processEvents();
    ASSERT_NE(view->sheet(), nullptr);
    // The sheet shows the document rendered, with its markdown markers removed.
    EXPECT_EQ(view->sheet()->text()->toPlainText().trimmed().toStdString(), row.shown);
    if (row.link == std::string("terms")) {
      EXPECT_GE(view->sheet()->text()->document()->find("terms").charFormat().fontWeight(), QFont::Bold);
    }
    QTest::keyClick(view->sheet(), Qt::Key_Return);
    // The sheet is freed by deferred deletion, so posted deletes are flushed before checking that
    // it is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->sheet(), nullptr);
  }
  // Any other link opens nothing.
  Q_EMIT terms->linkActivated(QStringLiteral("file:///etc/passwd"));
  EXPECT_EQ(view->sheet(), nullptr);
}

TEST_F(OnboardingViewTest, TrayHintNamesThePanelAroundTheIdleGlyph) {
  auto view = open();
  auto* hint = view->findChild<TrayHint*>();
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->plainText(),
            "Quorvel lives in the system tray — the Quorvel icon in the panel. If you do not see it, start Quorvel "
            "again.");
  // glyphs_ counts idleGlyph calls; at least one draw happens while the page opens.
  EXPECT_GE(glyphs_, 1);
  const int drawn = glyphs_;
  Appearance::current().dark.set(true);
  EXPECT_GT(glyphs_, drawn) << "the template glyph follows the text's colour";
}

TEST_F(OnboardingViewTest, ANewPageStartsWithAnEmptyBox) {
  auto first = open();
  first->tryItBox()->setText("kept only while open");
  // The first page is destroyed before the second is built.
  first.reset();
  auto second = open();
  EXPECT_TRUE(second->tryItBox()->text().isEmpty());
}

// Buttons made while the page is open (the banner's, a row's new one) take Tab in their place
// on the page, not after "Done".
TEST_F(OnboardingViewTest, TheTabOrderGoesDownThePageWhateverAppearsWhileItIsOpen) {
  // The page opens with no conflict and with the microphone undecided, so the banner's button and
  // Open Settings are made only afterwards.
  f_.grant(Mic::notDetermined, false);
  auto view = open();
  conflict(true);
  f_.grant(Mic::denied, false);
  f_.model->refreshPermissions();
  QApplication::processEvents();
  ASSERT_NE(find(*view, "onboarding.switchToRightOption"), nullptr);
  ASSERT_NE(find(*view, "onboarding.microphone.openSettings"), nullptr);
  // The last stop while "Done" waits for the permissions; the scroll area, the whole page, comes
  // before what it holds.
  QWidget* terms = find(*view, "onboarding.terms");
  ASSERT_NE(terms, nullptr);
  std::vector<QWidget*> path = test::tabPath(*terms);
  std::erase(path, view->scrollArea());
  ASSERT_FALSE(path.empty());
  // With the scroll area removed, the path runs from the banner's button down to the terms line.
  EXPECT_EQ(path.front()->objectName(), "onboarding.switchToRightOption");
  EXPECT_EQ(path.back(), terms);
  EXPECT_TRUE(test::goesDown(path));
}

// Tabbing onto the box on a short screen scrolls all of it, its ring included, into view.
TEST_F(OnboardingViewTest, AFocusedBoxIsScrolledWhollyIntoView) {
  conflict(true);
  auto view = open();
  // Making the page 260 px shorter than kHeight forces scrolling, and the view starts scrolled to
  // the top.
  view->setFixedHeight(OnboardingView::kHeight - 260);
  QApplication::processEvents();
  ASSERT_TRUE(view->scrolls());
  view->scrollArea()->verticalScrollBar()->setValue(0);
  // Walks back from the editor to the nearest enabled widget that takes Tab, so that one Tab press
  // lands on the editor as it would for a keyboard user.
  QWidget* before = view->tryItBox()->editor()->previousInFocusChain();
  while ((before->focusPolicy() & Qt::TabFocus) == 0 || !before->isEnabled()) before = before->previousInFocusChain();
  before->setFocus(Qt::TabFocusReason);
  QTest::keyClick(before, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), view->tryItBox()->editor());
  QWidget* viewport = view->scrollArea()->viewport();
  // The whole TryItBox, not just its editor, must fit inside the viewport.
  const QRect box(view->tryItBox()->mapTo(viewport, QPoint()), view->tryItBox()->size());
  EXPECT_TRUE(viewport->rect().contains(box)) << box.top() << ".." << box.bottom() << " in " << viewport->height();
}

}  // namespace
}  // namespace quorvel
