/*
 * Tests ClientWindows against a private Xvfb display, first with no window manager and then with a
 * fake one that publishes a client list. A last test uses a display with no reachable server at
 * all. List changes are awaited by spinning the Qt event loop in 50 ms slices for up to 20
 * seconds.
 */
#include "platform/x11/client_windows.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/x11/x11_connection.h"
#include "support/desktop/fake_client_list.h"
#include "support/desktop/xvfb_session.h"

namespace quorvel {
namespace {

TEST(ClientWindows, ListsTheClientsAndTellsWhenTheListChanges) {
  test::XvfbSession xvfb;
  auto connection = X11Connection::open(xvfb.display());
  ASSERT_TRUE(connection.isOk()) << connection.status().toString();
  // The pump is started before ClientWindows is built so that list changes can reach its callback.
  connection.value()->startEventPump();
  auto windows = std::make_unique<ClientWindows>(*connection.value());
  EXPECT_TRUE(windows->list().empty()) << "no window manager, no list";
  int changes = 0;
  windows->setOnListChange([&] { ++changes; });

  test::FakeClientList wm(xvfb.display());
  const auto window = wm.open("_GTK_APPLICATION_ID", "com.vantoro.wendrask");
  QElapsedTimer timer;
  timer.start();
  while (changes == 0 && timer.elapsed() < 20'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_GE(changes, 1);
  EXPECT_EQ(windows->list(), std::vector<ClientWindows::Window>{window});
  EXPECT_EQ(windows->textProperty(window, "_GTK_APPLICATION_ID"), "com.vantoro.wendrask");
  // A property the window never set reads as nullopt, not as an empty string.
  EXPECT_EQ(windows->textProperty(window, "WM_CLASS"), std::nullopt);

  const int before = changes;
  wm.close(window);
  timer.restart();
  while (changes == before && timer.elapsed() < 20'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_GT(changes, before);
  EXPECT_TRUE(windows->list().empty());
  EXPECT_EQ(windows->textProperty(window, "_GTK_APPLICATION_ID"), std::nullopt) << "a window that is gone";
}

TEST(ClientWindows, NoServerListsNothing) {
  // A display name that no server answers still yields a connection object, and the queries below
  // return an empty list or nullopt on it.
  auto connection = X11Connection::forDisplay("not a display");
  const ClientWindows windows(*connection);
  EXPECT_TRUE(windows.list().empty());
  EXPECT_EQ(windows.textProperty(1, "WM_CLASS"), std::nullopt);
  EXPECT_EQ(windows.cardinalProperty(1, "_NET_WM_PID"), std::nullopt);
}

}  // namespace
}  // namespace quorvel
