// The pill's window on a private X server: override-redirect, placed on the screen under the
// pointer, taking no input, and leaving the keyboard focus where it was while it shows and fades.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFont>
#include <QLineEdit>
#include <QScreen>

#include <xcb/xcb.h>
#include <xcb/shape.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "app/desktop/x11_window_manager.h"
#include "app/hud/desktop_hud.h"
#include "app/hud/hud_controller.h"
#include "app/support/appearance.h"
#include "app/support/localizer.h"
#include "app/support/qt_scheduler.h"
#include "support/desktop/dbus_session.h"
#include "support/desktop/xvfb_session.h"

namespace quorvel {
namespace {

// xcb replies are malloc'd and released with free, so Reply frees them when it goes out of scope.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The connection Qt's X11 platform uses, so the queries go to the same server as the widgets.
xcb_connection_t* connection() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

bool runUntil(const std::function<bool()>& done, int milliseconds = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

xcb_window_t inputFocus() {
  const Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
  // A failed request gives a null reply, reported as no window.
  return focus ? focus->focus : xcb_window_t{XCB_WINDOW_NONE};
}

// Finds the panel by its object name among top-level widgets; null if none exists.
QWidget* hudPanel() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == QLatin1String("hudPanel")) return window;
  }
  return nullptr;
}

bool mapped(xcb_window_t window) {
  const Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(connection(), xcb_get_window_attributes(connection(), window), nullptr));
  // Viewable means the window and all its ancestors are mapped.
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

TEST(HUDPanelOnX11, OverrideRedirectPlacedUnderThePointerInputTransparentAndFocusStays) {
  QLineEdit editor;
  editor.setObjectName(QStringLiteral("editor"));
  editor.setGeometry(100, 100, 300, 40);
  editor.show();
  editor.activateWindow();
  editor.setFocus();
  const auto editorWindow = static_cast<xcb_window_t>(editor.winId());
  // The editor must hold both the X focus and Qt's focus first, so the later checks show the panel
  // took neither.
  ASSERT_TRUE(runUntil([&] { return inputFocus() == editorWindow && QApplication::focusWidget() == &editor; }))
      << "the test's own window never got the focus";

  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The pointer goes to the primary screen's centre, so that is the screen the panel must use.
  QCursor::setPos(screen.center());
  ASSERT_TRUE(runUntil([&] { return QCursor::pos() == screen.center(); }));

  QtScheduler scheduler(qApp);
  X11WindowManager windowManager;
  DesktopHUD hud(scheduler, windowManager);
  hud.controller().showRecording([] { return 0.5f; }, scheduler.now(), std::nullopt);
  QWidget* panel = hudPanel();
  ASSERT_TRUE(panel);
  const auto panelWindow = static_cast<xcb_window_t>(panel->winId());
  // Waits until the panel is mapped and its fade-in has reached full opacity.
  ASSERT_TRUE(runUntil([&] { return mapped(panelWindow) && panel->windowOpacity() == 1.0; }));

  const Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(connection(), xcb_get_window_attributes(connection(), panelWindow), nullptr));
  ASSERT_TRUE(attributes);
  EXPECT_TRUE(attributes->override_redirect);

  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
  const Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), panelWindow), nullptr));
  // Translates the panel's origin to root coordinates, giving its position on the screen.
  const Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
      connection(), xcb_translate_coordinates(connection(), panelWindow, root, 0, 0), nullptr));
  ASSERT_TRUE(geometry && origin);
  EXPECT_EQ(origin->dst_x + geometry->width / 2, screen.x() + screen.width() / 2);
  // Horizontally centred, with its bottom edge 80 px above the bottom of the available area.
  EXPECT_EQ(origin->dst_y + geometry->height, screen.y() + screen.height() - 80);

  // No input at all: the input shape is empty.
  const Reply<xcb_shape_get_rectangles_reply_t> input(xcb_shape_get_rectangles_reply(
      connection(), xcb_shape_get_rectangles(connection(), panelWindow, XCB_SHAPE_SK_INPUT), nullptr));
  ASSERT_TRUE(input);
  // An input shape with no rectangles means the panel takes no pointer input.
  EXPECT_EQ(xcb_shape_get_rectangles_rectangles_length(input.get()), 0);

  EXPECT_EQ(inputFocus(), editorWindow);
  EXPECT_EQ(QApplication::focusWidget(), &editor);
  EXPECT_EQ(QApplication::activeWindow(), &editor);

  // A 0.2 s timed message must fade the panel out, and the focus must still be on the editor
  // afterwards.
  hud.controller().showMessage(QStringLiteral("waveform"), QStringLiteral("Done"), std::nullopt, 0.2);
  ASSERT_TRUE(runUntil([&] { return !panel->isVisible(); })) << "the timed message never faded out";
  EXPECT_EQ(inputFocus(), editorWindow);
  EXPECT_EQ(QApplication::focusWidget(), &editor);
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests returns before the X server is started, so it needs no display.
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  quorvel::test::XvfbSession x;
  setenv("DISPLAY", x.display().c_str(), 1);
  // These variables are set before the QApplication is constructed, which is when Qt reads them.
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Keeps Qt's accessibility bridge off the bus; whatever else asks for the session bus gets a
  // private one (without the variable, libdbus would find the user's own).
  setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "0", 1);
  quorvel::test::DbusSession bus;
  // Anything that looks for the session bus gets the private bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  QApplication app(argc, argv);
  // A fixed font keeps text sizes independent of the host's default font.
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
  quorvel::Localizer::install(app);
  return RUN_ALL_TESTS();
}
