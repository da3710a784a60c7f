/*
 * Answers HUDScreens from Qt: the cursor position, each screen's full and available geometry in
 * Qt's order, and the primary screen's index in that order.
 */
#include "app/hud/qt_hud_screens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace quorvel {

QPoint QtHUDScreens::pointer() const { return QCursor::pos(); }

std::vector<HUDScreens::Screen> QtHUDScreens::screens() const {
  std::vector<Screen> all;
  for (const QScreen* screen : QGuiApplication::screens()) all.push_back({screen->geometry(), screen->availableGeometry()});
  return all;
}

// indexOf gives -1 when the primary screen is missing from the list.
int QtHUDScreens::primary() const {
  return static_cast<int>(QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen()));
}

}  // namespace quorvel
