// Typing through the desktop's X parts into other programs' fields on a private X server: the text
// goes only into the window it began in, and never into a popup of our own.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QThread>

#include <signal.h>
#include <sys/wait.h>
#include <xcb/xtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "app/dictation/text_inserter.h"
#include "app/support/manual_scheduler.h"
#include "platform/desktop/atspi_focus.h"
#include "platform/x11/window_properties.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/xcb_reply.h"
#include "support/desktop/child_process.h"
#include "support/temp_dir.h"
#include "x11_desktop_parts.h"

namespace quorvel {
namespace {

using Outcome = TextInserter::Outcome;

constexpr std::uint8_t kKeycodeX = 53;  // "x" in the server's default layout

bool waitUntilTyping(const std::function<bool()>& done) {
  QDeadlineTimer deadline(30'000);  // generous: a sanitizer build on a busy machine
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

std::optional<std::string> fieldText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Another program's text field, its text kept in a file.
class OtherField {
 public:
  // Waits until the program is on screen: it gives its field the focus at start.
  OtherField(const std::filesystem::path& folder, const char* name, X11Connection& connection)
      : file_(folder / name), connection_(connection) {
    process_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{QUORVEL_TEXT_FIELD_CLIENT, file_.string()});
    EXPECT_TRUE(waitUntilTyping([&] { return fieldText(file_) && (window_ = focused()) != XCB_NONE; }));
  }
  void focus() {
    xcb_connection_t* c = connection_.get();
    ASSERT_TRUE(waitUntilTyping([&] {
      xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
      return focused() == window_;
    }));
  }
  // Ends the program; once the server has taken its windows away.
  void close() {
    process_.reset();
    xcb_connection_t* c = connection_.get();
    ASSERT_TRUE(waitUntilTyping([&] {
      return !xcbReply(c, xcb_get_window_attributes_reply, xcb_get_window_attributes(c, window_));
    }));
  }
  std::string text() const { return fieldText(file_).value_or("<missing>"); }
  // Waits until the field holds exactly `expected`.
  bool holds(const std::string& expected) const {
    return waitUntilTyping([&] { return text() == expected; });
  }

 private:
  // The focused window when it is this program's.
  xcb_window_t focused() const {
    xcb_connection_t* c = connection_.get();
    auto focus = xcbReply(c, xcb_get_input_focus_reply, xcb_get_input_focus(c));
    if (!focus || focus->focus <= XCB_INPUT_FOCUS_POINTER_ROOT) return XCB_NONE;
    return readWindowFacts(connection_, focus->focus).pid == process_->pid() ? focus->focus : XCB_NONE;
  }

  std::filesystem::path file_;
  X11Connection& connection_;
  std::unique_ptr<test::ChildProcess> process_;
  xcb_window_t window_ = XCB_NONE;
};

class X11TypingTest : public testing::Test {
 protected:
  // Runs `insert` on virtual time, with Qt's events handled and `between` called before each
  // millisecond.
  Outcome run(Task<Outcome> insert, const std::function<void()>& between = [] {}) {
    EXPECT_TRUE(waitUntilTyping([&] {
      between();
      scheduler_.advance(0.001);
      return insert.done();
    }));
    return insert.done() ? insert.result() : Outcome{Outcome::failed};
  }
  // A key of the user's, after everything the test typed.
  void userTypesX() {
    xcb_test_fake_input(driver_->get(), XCB_KEY_PRESS, kKeycodeX, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(driver_->get(), XCB_KEY_RELEASE, kKeycodeX, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    ASSERT_TRUE(driver_->sync().isOk());
  }

  test::TempDir dir_;
  std::unique_ptr<X11Connection> driver_ = std::move(X11Connection::open()).value();
  ManualScheduler scheduler_;
  test::X11DesktopParts input_{std::move(X11Connection::open()).value()};
  TextInserter inserter_{input_.typing, input_.clipboard, input_.keys, [this] { return input_.grabs.isEnabled(); },
                         scheduler_};
};

// The field's window closes (its app quits) and another app's field gets the focus right
// after, or the user switches to another app's window: nothing more is typed, and none of it
// reaches the other field.
TEST_F(X11TypingTest, NoKeyReachesAnotherAppsFieldWhenTheFocusLeavesMidText) {
  QString text;
  while (text.size() < 400) text += QString::fromUtf8("Dictated into the first field only, ёж. ");
  struct Case {
    const char* name;
    bool closed;
  };
  for (const Case& c : {Case{"the field's window closed, another field focused", true},
                        Case{"the focus moved to another app's window", false}}) {
    SCOPED_TRACE(c.name);
    OtherField first(dir_.path(), c.closed ? "closed.txt" : "left.txt", *driver_);
    first.focus();
    OtherField other(dir_.path(), c.closed ? "next.txt" : "other.txt", *driver_);
    first.focus();
    ASSERT_TRUE(other.holds(""));

    bool moved = false;
    const Outcome outcome = run(inserter_.insert(text, false, {}), [&] {
      if (moved || inserter_.lastTyped().size() < 60) return;
      moved = true;
      if (c.closed) first.close();
      other.focus();
    });
    EXPECT_EQ(outcome, Outcome{Outcome::targetMismatch});
    const QString typed = inserter_.lastTyped();
    EXPECT_GE(typed.size(), 60);
    EXPECT_LT(typed.size(), text.size());
    EXPECT_EQ(typed, text.left(typed.size()));
    if (!c.closed) {
      EXPECT_TRUE(first.holds(typed.toStdString())) << first.text();
    }
    // The user's own key comes after anything typed: the other field has it alone.
    userTypesX();
    EXPECT_TRUE(other.holds("x")) << other.text();
  }
}

// A menu of our own (the tray's fallback menu, a combo box's list) holds the keyboard while it
// is open: typing waits for it to close, then goes on into the field in front.
TEST_F(X11TypingTest, TypingWaitsWhileAPopupOfOursHoldsTheKeyboard) {
  OtherField field(dir_.path(), "field.txt", *driver_);
  field.focus();
  QMenu menu;
  int triggered = 0;
  for (const char* title : {"&Settings…", "&Quit Quorvel"})
    QObject::connect(menu.addAction(QString::fromUtf8(title)), &QAction::triggered, [&] { ++triggered; });
  menu.popup(QPoint(20, 20));
  ASSERT_TRUE(waitUntilTyping([&] { return QApplication::activePopupWidget() == &menu && menu.isVisible(); }));
  // The menu's keyboard grab is on the server once another client cannot take it.
  ASSERT_TRUE(waitUntilTyping([&] {
    xcb_connection_t* c = driver_->get();
    auto grab = xcbReply(c, xcb_grab_keyboard_reply,
                         xcb_grab_keyboard(c, 0, driver_->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_ASYNC));
    if (grab && grab->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    return grab && grab->status != XCB_GRAB_STATUS_SUCCESS;
  }));

  const QString text = QStringLiteral("sq in the field");  // letters the menu would take
  Task<Outcome> insert = inserter_.insert(text, false, {});
  for (int ms = 0; ms < 500 && !insert.done(); ++ms) {
    scheduler_.advance(0.001);
    QCoreApplication::processEvents();
  }
  EXPECT_FALSE(insert.done()) << "typed while the menu was open";
  EXPECT_TRUE(menu.isVisible());
  menu.close();
  EXPECT_EQ(run(std::move(insert)), (Outcome{Outcome::typed, 1}));
  EXPECT_TRUE(field.holds(text.toStdString())) << field.text();
  EXPECT_EQ(triggered, 0);
}

}  // namespace
}  // namespace quorvel

namespace quorvel {

// Our status item's menu as a panel draws it, opened while a text is typed: the panel holds the
// keyboard grab for it. Typing waits, nothing takes the menu for a password prompt, and the
// text goes on into the field once the menu closes.
TEST_F(X11TypingTest, TypingWaitsWhileAPanelShowsOurItemsMenu) {
  OtherField field(dir_.path(), "field.txt", *driver_);
  field.focus();
  auto panel = std::move(X11Connection::open()).value();
  xcb_connection_t* p = panel->get();
  QString text;
  while (text.size() < 120) text += QString::fromUtf8("Меню открыто, menu open. ");
  enum class Stage { typing, menuOpen, menuClosed } stage = Stage::typing;
  qsizetype typedBefore = 0;
  int waited = 0;
  bool takenForSecureInput = false;
  const Outcome outcome = run(inserter_.insert(text, false, {}), [&] {
    if (stage == Stage::typing && inserter_.lastTyped().size() >= 20) {
      auto grab = xcbReply(p, xcb_grab_keyboard_reply,
                           xcb_grab_keyboard(p, 0, panel->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                             XCB_GRAB_MODE_ASYNC));
      ASSERT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
      input_.session.setPanelMenuShown(true);
      typedBefore = inserter_.lastTyped().size();
      stage = Stage::menuOpen;
    } else if (stage == Stage::menuOpen && ++waited == 300) {
      xcb_ungrab_keyboard(p, XCB_CURRENT_TIME);
      ASSERT_TRUE(panel->sync().isOk());
      input_.session.setPanelMenuShown(false);
      stage = Stage::menuClosed;
    }
    if (stage == Stage::menuOpen) {
      takenForSecureInput = takenForSecureInput || input_.grabs.isEnabled();
      EXPECT_EQ(inserter_.lastTyped().size(), typedBefore) << "typed while the menu was open";
    }
  });
  EXPECT_FALSE(takenForSecureInput);
  EXPECT_EQ(stage, Stage::menuClosed);
  EXPECT_EQ(outcome, (Outcome{Outcome::typed, static_cast<int>((text.size() + 19) / 20)}));
  EXPECT_TRUE(field.holds(text.toStdString())) << field.text();
}

namespace {

// Whether another client's request is answered while `typist` is stopped: the time it took, or
// none when it was not answered within a bound that only a server serving nobody else misses.
std::optional<std::chrono::milliseconds> answeredWhileStopped(test::ChildProcess& typist) {
  using namespace std::chrono;
  EXPECT_EQ(::kill(typist.pid(), SIGSTOP), 0);
  int status = 0;
  EXPECT_EQ(::waitpid(typist.pid(), &status, WUNTRACED), typist.pid());
  EXPECT_TRUE(WIFSTOPPED(status));
  const auto asked = steady_clock::now();
  // On a thread of its own: a server held by the stopped client answers only once it goes on.
  auto answer = std::async(std::launch::async, [] {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool answered = xcbReply(c, xcb_get_input_focus_reply, xcb_get_input_focus(c)) != nullptr;
    xcb_disconnect(c);
    return answered;
  });
  const bool inTime = answer.wait_for(seconds(10)) == std::future_status::ready;
  const auto took = duration_cast<milliseconds>(steady_clock::now() - asked);
  EXPECT_EQ(::kill(typist.pid(), SIGCONT), 0);
  EXPECT_TRUE(answer.get());
  if (!inTime) return std::nullopt;
  return took;
}

}  // namespace

// An app stopped while it types (job control, a debugger, a machine swapping) holds up no other
// client: the server never waits on it alone.
TEST_F(X11TypingTest, AnAppStoppedMidTextHoldsUpNoOtherClient) {
  OtherField field(dir_.path(), "field.txt", *driver_);
  field.focus();
  test::ChildProcess typist({QUORVEL_ENDLESS_TYPIST});
  std::size_t typed = 0;
  auto goesOn = [&] {
    return waitUntilTyping([&] {
      const std::size_t now = field.text().size();
      if (now <= typed) return false;
      typed = now;
      return true;
    });
  };
  ASSERT_TRUE(goesOn());
  // Stopped again as soon as it goes on, so the stops fall at any point of its work; now and
  // then it is seen to type on.
  constexpr int kStops = 120;
  int held = 0;
  std::chrono::milliseconds slowest{0};
  for (int stop = 1; stop <= kStops; ++stop) {
    const auto took = answeredWhileStopped(typist);
    if (took) {
      slowest = std::max(slowest, *took);
    } else if (++held == 3) {
      break;  // each such stop costs the bound's seconds
    }
    if (stop % 20 == 0) {
      ASSERT_TRUE(goesOn()) << "the typist stopped typing";
    }
  }
  std::cout << "stops that held up another client: " << held << " of " << kStops << "; slowest answer "
            << slowest.count() << " ms\n";
  EXPECT_EQ(held, 0);
}

}  // namespace quorvel
