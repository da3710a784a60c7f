// Pasting lands in the fields of Qt 6, Qt 5 and GTK 3, and in xterm, which takes neither
// CLIPBOARD chord: there the text goes by PRIMARY and Shift+Insert, and PRIMARY is what it was
// afterwards. A terminal without a desktop file is known by its window's class.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>

#include <filesystem>

#include "app/dictation/pasteboard.h"
#include "desktop_x11_util.h"
#include "x11_desktop_parts.h"
#include "platform/desktop/app_identity.h"
#include "platform/desktop/atspi_focus.h"
#include "platform/x11/test_window.h"
#include "platform/x11/window_properties.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/xcb_reply.h"
#include "support/desktop/child_process.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

bool waitUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(20'000);  // generous: a sanitizer build on a busy machine
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// A top-level window of class `wmClass` (there is no window manager: they are the root's
// children), or none.
xcb_window_t topLevelOfClass(X11Connection& connection, const std::string& wmClass) {
  xcb_connection_t* c = connection.get();
  auto tree = xcbReply(c, xcb_query_tree_reply, xcb_query_tree(c, connection.root()));
  if (!tree) return XCB_NONE;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    if (readWindowFacts(connection, children[i]).wmClassClass == wmClass) return children[i];
  }
  return XCB_NONE;
}

PasteboardItem text(const QByteArray& bytes) {
  return PasteboardItem{{{QStringLiteral("text/plain;charset=utf-8"), bytes},
                         {QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret")}}};
}

QString primary() { return QGuiApplication::clipboard()->text(QClipboard::Selection); }

// Our paste's clipboard offer, as the app writes it, is taken by each toolkit's own paste.
TEST(X11Paste, QtFiveQtSixAndGtkThreeFieldsTakeThePaste) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;  // the field's file follows
  };
  const Case cases[] = {
      {"Qt 6", {QUORVEL_TEXT_FIELD_CLIENT}},
      {"Qt 5", {QUORVEL_PYTHON, QUORVEL_QT5_TEXT_FIELD}},
      {"GTK 3", {QUORVEL_PYTHON, QUORVEL_GTK3_TEXT_FIELD}},
  };
  auto driver = std::move(X11Connection::open()).value();
  test::X11DesktopParts input(std::move(X11Connection::open()).value(), nullptr, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto file = dir / "field";
    std::vector<std::string> argv = c.argv;
    argv.push_back(file.string());
    test::ChildProcess field(argv, {"QT_QPA_PLATFORM=xcb", "GDK_BACKEND=x11"});
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(file) && test::focusIsOnProcess(*driver, field.pid()); }));

    const QString text = QString::fromUtf8("Вставлено, pasted ");
    const std::int64_t handedOut = input.clipboard.handedOut();
    const std::int64_t changes = input.clipboard.changeCount();
    input.clipboard.write({PasteboardItem::secretText(text, PasteboardItem::Lifetime::transient)});
    ASSERT_TRUE(waitUntil([&] { return input.clipboard.changeCount() != changes; }));
    EXPECT_EQ(input.clipboard.handedOut(), handedOut) << "nobody has taken it yet";
    ASSERT_TRUE(input.typing.paste(false).isOk());
    EXPECT_TRUE(waitUntil([&] { return test::readFile(file) == text.toStdString(); })) << test::readFile(file);
    EXPECT_GT(input.clipboard.handedOut(), handedOut) << "the field's taking is what tells a paste that landed";
  }
}

// A clipboard history that reads every new offer is not the app pasted into: a field that
// takes nothing leaves the paste untaken, however often others read the offer.
TEST(X11Paste, OnlyTheFocusedAppTakingTheOfferCountsAsTaken) {
  test::TempDir dir;
  const auto history = dir / "history";
  test::ChildProcess reader({QUORVEL_PYTHON, QUORVEL_CLIPBOARD_HISTORY, history.string()}, {"QT_QPA_PLATFORM=xcb"});
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(history); }));
  auto driver = std::move(X11Connection::open()).value();
  test::TestWindow field(*driver);  // takes no paste
  field.focus();
  test::X11DesktopParts input(std::move(X11Connection::open()).value(), nullptr, nullptr);

  const QString text = QString::fromUtf8("Не вставлено, never pasted");
  input.clipboard.write({PasteboardItem::secretText(text, PasteboardItem::Lifetime::transient)});
  const std::int64_t handedOut = input.clipboard.handedOut();
  ASSERT_TRUE(input.typing.paste(false).isOk());
  ASSERT_TRUE(waitUntil([&] { return test::readFile(history) == text.toStdString(); })) << test::readFile(history);
  EXPECT_EQ(input.clipboard.handedOut(), handedOut) << "the history's read counted as the field's";
}

TEST(X11Paste, XtermGetsTheTextByPrimaryAndShiftInsertAndPrimaryComesBack) {
  test::TempDir dir;
  const auto pasted = dir / "pasted";
  // Raw input, so each pasted character reaches the file at once; UTF-8 whatever the caller's
  // locale, or xterm hands Cyrillic on as "#".
  test::ChildProcess xterm({"xterm", "-e", "sh", "-c", "stty -icanon -echo; exec cat > '" + pasted.string() + "'"},
                           {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
  auto driver = std::move(X11Connection::open()).value();
  xcb_window_t window = XCB_NONE;
  ASSERT_TRUE(waitUntil([&] { return (window = topLevelOfClass(*driver, "XTerm")) != XCB_NONE; }));
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(pasted); }));
  // The window may not be mapped yet when its class is set: the server refuses it the focus.
  xcb_connection_t* c = driver->get();
  ASSERT_TRUE(waitUntil([&] {
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    auto focus = xcbReply(c, xcb_get_input_focus_reply, xcb_get_input_focus(c));
    return focus && focus->focus == window;
  }));

  QGuiApplication::clipboard()->setText(QStringLiteral("the user's selection"), QClipboard::Selection);
  ASSERT_TRUE(waitUntil([] { return primary() == QStringLiteral("the user's selection"); }));
  test::X11DesktopParts input(std::move(X11Connection::open()).value(), nullptr, nullptr);
  // Keys reach it (it has the focus) before anything is pasted.
  ASSERT_TRUE(input.typing.type(QStringLiteral("k")).status.isOk());
  ASSERT_TRUE(waitUntil([&] { return test::readFile(pasted) == "k"; })) << test::readFile(pasted);
  const auto saved = input.clipboard.read();
  input.clipboard.write({text("Привет, xterm ")});
  const std::int64_t handedOut = input.clipboard.handedOut();
  ASSERT_TRUE(input.typing.paste(true).isOk());
  EXPECT_TRUE(waitUntil([&] { return test::readFile(pasted) == "kПривет, xterm "; })) << test::readFile(pasted);
  EXPECT_EQ(primary(), QStringLiteral("Привет, xterm "));
  EXPECT_GT(input.clipboard.handedOut(), handedOut);

  // The clipboard's restore gives PRIMARY back too.
  input.clipboard.write(saved);
  EXPECT_EQ(primary(), QStringLiteral("the user's selection"));
}

TEST(X11Paste, AWindowThatSetsOnlyItsClassNamesItByIt) {
  auto driver = std::move(X11Connection::open()).value();
  test::TestWindow window(*driver);
  window.setProperty(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, 12, "urxvt\0URxvt\0");
  window.focus();
  test::X11DesktopParts input(std::move(X11Connection::open()).value(),
                        std::make_shared<AppIdentity>(DesktopEntryIndex{}, "/nonexistent"), nullptr);
  EXPECT_EQ(input.front.identifier(), std::nullopt);
  EXPECT_EQ(input.front.windowClass(), "URxvt");
}

}  // namespace
}  // namespace quorvel
