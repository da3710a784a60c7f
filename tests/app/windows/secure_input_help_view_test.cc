/*
 * Tests the help view shown while another program holds the keyboard. It checks the view's title,
 * explanation, numbered steps, buttons and starting focus for each kind of holder, with and
 * without a kept transcript. It also covers the banner that replaces the steps once the hold ends,
 * the Return and Escape keys, fitting into the designed window, and showing a holder's name
 * literally. The fixture puts a fake probe and a silent notifier under a real SecureInputMonitor
 * driven by the model fixture's scheduler. block() and release() change what the monitor reports,
 * and open() builds a view whose copy and close callbacks are recorded in copiedTexts_ and
 * closes_.
 */
#include "app/windows/secure_input_help_view.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QVBoxLayout>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/design/styled_button.h"
#include "app/design/notice_banner.h"
#include "app/dictation/secure_input_probe.h"
#include "app/support/notification_posting.h"
#include "app/windows/step_row.h"
#include "model_fixture.h"

namespace quorvel {
namespace {

// The monitor reads the enabled flag and the holder straight from these fields, so a test sets
// both before calling check().
struct FakeProbe final : SecureInputProbe {
  bool enabled = false;
  std::optional<SecureInputHolder> current;
  bool isEnabled() override { return enabled; }
  std::optional<SecureInputHolder> holder() override { return current; }
};

struct SilentNotifier final : NotificationPosting {
  void post(const QString&, const QString&) override {}
  void remove() override {}
};

// Every holder gets the fixed pid 42; only the name, bundle id and optional wmClass differ between
// cases.
SecureInputHolder holder(const char* name, std::optional<std::string> id, std::optional<std::string> wmClass = std::nullopt) {
  return SecureInputHolder{.pid = 42, .name = QString::fromUtf8(name), .bundleID = std::move(id), .wmClass = std::move(wmClass)};
}

class SecureInputHelpViewTest : public ::testing::Test {
 protected:
  // One holder of each kind the texts tell apart; none is the common case on X11.
  static std::vector<std::pair<const char*, std::optional<SecureInputHolder>>> holders() {
    // Each label names a trace case, and the first test compares against the "password prompt"
    // label by string to check that the name is hidden.
    return {
        {"browser", holder("Firefox", "firefox")},
        {"terminal", holder("Kitty", "net.kovidgoyal.kitty")},
        {"other app", holder("Password Safe", "org.gnome.World.Secrets")},
        {"password prompt", holder("Secret Prompter Name", "gcr-prompter")},
        {"unknown", std::nullopt},
    };
  }
  // Both probe fields are set before check(), so one check sees the hold and its holder together.
  void block(std::optional<SecureInputHolder> who) {
    probe_.enabled = true;
    probe_.current = std::move(who);
    monitor_.check();
  }
  // The monitor learns of the release only after the scheduler's clock moves 1.1 forward and due
  // tasks run; the banner test asserts the blocker is empty afterwards.
  void release() {
    probe_.enabled = false;
    f_.scheduler.advance(1.1);
    f_.scheduler.runPending();
  }
  // The view is shown so that isVisibleTo and the focus checks give real answers.
  std::unique_ptr<SecureInputHelpView> open() {
    auto view = std::make_unique<SecureInputHelpView>(
        monitor_, *f_.model, [this](const QString& text) { copiedTexts_.push_back(text); }, [this] { ++closes_; });
    view->show();
    return view;
  }
  template <typename T>
  static T* find(QWidget& view, const char* name) {
    // Only children visible within the view count, so a hidden widget with the right name still
    // yields nullptr.
    for (auto* w : view.findChildren<T*>(QString::fromLatin1(name))) {
      if (w->isVisibleTo(&view)) return w;
    }
    return nullptr;
  }
  static std::vector<QString> stepTexts(QWidget& view) {
    std::vector<QString> out;
    // Steps are read through their accessible names, in findChildren order, so the expected list
    // includes the "1. " and "2. " prefixes.
    for (auto* row : view.findChildren<StepRow*>()) {
      if (row->isVisibleTo(&view)) out.push_back(row->accessibleName());
    }
    return out;
  }
  static StyledButton* visibleButton(QWidget& view, const char* name) {
    for (auto* b : view.findChildren<StyledButton*>(QString::fromLatin1(name))) {
      if (b->isVisibleTo(&view)) return b;
    }
    return nullptr;
  }
  // The event goes to the view itself, whatever widget has focus, so this exercises the view's own
  // key handling.
  static void press(QWidget& view, Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
  }

  test::ModelFixture f_;
  FakeProbe probe_;
  SilentNotifier notifier_;
  // Members are built in declaration order, so probe_, notifier_ and f_.scheduler already exist
  // when the monitor takes references to them.
  SecureInputMonitor monitor_{probe_, notifier_, f_.scheduler};
  std::vector<QString> copiedTexts_;
  int closes_ = 0;
};

// Five holders times two transcript states gives ten cases, each built with a fresh view.
TEST_F(SecureInputHelpViewTest, EachBlockerShowsItsExplanationAndTwoStepsWithButtonsByTranscript) {
  for (const auto& [name, who] : holders()) {
    for (const bool transcript : {false, true}) {
      SCOPED_TRACE(std::string(name) + (transcript ? ", transcript" : ", none"));
      // The transcript is set before the view is opened, so the view is built with it already
      // present.
      f_.model->setLastTranscript(transcript ? std::optional<std::string>("kept text") : std::nullopt);
      block(who);
      auto view = open();
      QLabel* title = find<QLabel>(*view, "help.title");
      EXPECT_EQ(title->text(), "Why Quorvel isn't typing");
      QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(title);
      ASSERT_NE(heading, nullptr);
      EXPECT_EQ(heading->role(), QAccessible::Heading);
      EXPECT_EQ(heading->text(QAccessible::Name), "Why Quorvel isn't typing");
      // The expected wording comes from the monitor's own copy for its current blocker rather than
      // being written into the test.
      EXPECT_EQ(find<QLabel>(*view, "help.why")->text(), monitor_.copy().helpWhy(monitor_.blocker()));
      const QStringList steps = monitor_.copy().helpSteps(monitor_.blocker());
      ASSERT_EQ(steps.size(), 2);
      // This desktop's words, not another system's.
      const QStringList texts = QStringList(steps) << monitor_.copy().helpWhy(monitor_.blocker());
      for (const QString& text : texts) {
        for (const char* foreign : {"macOS", "Mac", "secure input", "Secure Keyboard Entry", "System Settings"}) {
          EXPECT_FALSE(text.contains(QString::fromLatin1(foreign))) << text.toStdString();
        }
      }
      EXPECT_EQ(stepTexts(*view), (std::vector<QString>{"1. " + steps[0], "2. " + steps[1]}));
      EXPECT_EQ(find<NoticeBanner>(*view, "help.released"), nullptr);
      // The prompter's own name must appear in no label at all.
      if (std::string(name) == "password prompt") {
        for (auto* label : view->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains("Secret Prompter"));
      }
      auto* close = visibleButton(*view, "help.close");
      ASSERT_NE(close, nullptr);
      // With a transcript, Copy becomes the main action and Close is secondary; without one, Close
      // is primary and Copy is absent.
      EXPECT_EQ(close->style().kind, transcript ? QuorvelButtonStyle::Kind::secondary : QuorvelButtonStyle::Kind::primary);
      auto* copy = visibleButton(*view, "help.copy");
      EXPECT_EQ(copy != nullptr, transcript);
      if (copy) {
        EXPECT_EQ(copy->text(), "Copy Text");
      }
      // The focus starts on the default button.
      QApplication::setActiveWindow(view.get());
      EXPECT_EQ(QApplication::focusWidget(), transcript ? copy : close);
    }
  }
}

// Only the monitor's release changes the open view; the test never touches it. After a second
// change the transcript is dropped, which must remove the caption and Copy and make Close primary.
TEST_F(SecureInputHelpViewTest, ReleasedSecureInputSwapsInTheBannerByItself) {
  f_.model->setLastTranscript("kept text");
  block(holder("Firefox", "firefox"));
  auto view = open();
  release();
  ASSERT_FALSE(monitor_.blocker().has_value());
  EXPECT_NE(find<NoticeBanner>(*view, "help.released"), nullptr);
  EXPECT_TRUE(stepTexts(*view).empty());
  EXPECT_NE(find<QLabel>(*view, "help.copyCaption"), nullptr);
  f_.model->setLastTranscript(std::nullopt);  // it expired
  EXPECT_EQ(find<QLabel>(*view, "help.copyCaption"), nullptr);
  EXPECT_EQ(visibleButton(*view, "help.copy"), nullptr);
  EXPECT_EQ(visibleButton(*view, "help.close")->style().kind, QuorvelButtonStyle::Kind::primary);
}

// Return copies "first text" and marks the button "Copied" without closing. A new transcript puts
// back "Copy Text", and Escape then closes once.
TEST_F(SecureInputHelpViewTest, ReturnCopiesTheKeptTextUntilTheNextTranscriptAndEscapeCloses) {
  f_.model->setLastTranscript("first text");
  block(std::nullopt);
  auto view = open();
  press(*view, Qt::Key_Return);
  EXPECT_EQ(copiedTexts_, std::vector<QString>{"first text"});
  EXPECT_EQ(visibleButton(*view, "help.copy")->text(), "Copied");
  EXPECT_EQ(closes_, 0);
  f_.model->setLastTranscript("second text");
  EXPECT_EQ(visibleButton(*view, "help.copy")->text(), "Copy Text");
  press(*view, Qt::Key_Escape);
  EXPECT_EQ(closes_, 1);
}

// With no transcript, Escape leaves the view open and Return closes it, because Close is then the
// default button.
TEST_F(SecureInputHelpViewTest, WithoutATranscriptReturnClosesAndEscapeDoesNothing) {
  block(std::nullopt);
  auto view = open();
  press(*view, Qt::Key_Escape);
  EXPECT_EQ(closes_, 0);
  EXPECT_TRUE(view->isVisible());
  press(*view, Qt::Key_Return);
  EXPECT_EQ(closes_, 1);
  EXPECT_TRUE(copiedTexts_.empty());
}

// In its window's frame, as the app shows it, the view starts on its default button, and Return
// presses the button the keyboard is on.
TEST_F(SecureInputHelpViewTest, InItsFrameTheFocusStartsOnTheDefaultAndReturnPressesTheFocusedButton) {
  f_.model->setLastTranscript("kept text");
  block(std::nullopt);
  QWidget frame;
  auto* layout = new QVBoxLayout(&frame);
  layout->setContentsMargins(0, 0, 0, 0);
  // The layout takes ownership of the view, so it is destroyed along with frame.
  layout->addWidget(new SecureInputHelpView(
      monitor_, *f_.model, [this](const QString& text) { copiedTexts_.push_back(text); }, [this] { ++closes_; }));
  frame.show();
  QApplication::setActiveWindow(&frame);
  auto* copy = visibleButton(frame, "help.copy");
  auto* close = visibleButton(frame, "help.close");
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(QApplication::focusWidget(), copy);
  // The focus moves as keyboard navigation would move it. Return is then sent to Close itself,
  // which must close without copying.
  close->setFocus(Qt::TabFocusReason);
  QTest::keyClick(close, Qt::Key_Return);
  EXPECT_EQ(closes_, 1);
  EXPECT_TRUE(copiedTexts_.empty()) << "Return copied while the focus was on Close";
}

// Whether every visible part lies inside the window and every wrapped text has the height its
// lines need.
void expectNothingCut(QWidget& view) {
  // Each visible widget's rectangle is mapped into the view's coordinates and must lie inside
  // view.rect(). A word-wrapped label must also be at least as tall as heightForWidth at its
  // current width.
  for (auto* widget : view.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&view)) continue;
    const QRect box(widget->mapTo(&view, QPoint(0, 0)), widget->size());
    EXPECT_TRUE(view.rect().contains(box)) << widget->metaObject()->className() << " "
                                           << widget->objectName().toStdString() << " reaches " << box.bottom();
    if (auto* label = qobject_cast<QLabel*>(widget); label && label->wordWrap()) {
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
  }
}

// For all ten cases the layout needs no more than the designed height at the designed width, and
// the view is exactly that size.
TEST_F(SecureInputHelpViewTest, EveryHoldersInstructionsFitTheDesignedWindow) {
  for (const auto& [name, who] : holders()) {
    for (const bool transcript : {false, true}) {
      SCOPED_TRACE(std::string(name) + (transcript ? ", transcript" : ", none"));
      f_.model->setLastTranscript(transcript ? std::optional<std::string>("kept text") : std::nullopt);
      block(who);
      auto view = open();
      // Pending layout events are processed before anything is measured.
      QApplication::processEvents();
      EXPECT_LE(view->layout()->totalHeightForWidth(SecureInputHelpView::width), SecureInputHelpView::height);
      EXPECT_EQ(view->size(), QSize(SecureInputHelpView::width, SecureInputHelpView::height));
      expectNothingCut(*view);
    }
  }
  // A name far longer than any app's: the window grows instead of cutting the steps off.
  block(holder("An Application Whose Name Goes On And On Across The Whole Width Of The Window", "org.example.Long"));
  auto view = open();
  QApplication::processEvents();
  EXPECT_EQ(view->size().width(), SecureInputHelpView::width);
  expectNothingCut(*view);
}

// The name contains %1, %@ and HTML tags. The label must be plain text and show them unchanged, so
// no argument substitution or rich text has altered it.
TEST_F(SecureInputHelpViewTest, AHoldersNameIsShownLiterally) {
  block(holder("50%1 <b>x</b> %@", "firefox"));
  auto view = open();
  auto* why = find<QLabel>(*view, "help.why");
  EXPECT_EQ(why->textFormat(), Qt::PlainText);
  EXPECT_TRUE(why->text().contains("50%1 <b>x</b> %@")) << why->text().toStdString();
}

}  // namespace
}  // namespace quorvel
