/*
 * Copies the app palette's current colours into the scroll bar's palette roles: background for the
 * track, surface2 for the button and light roles, lineStrong for the dark edge roles and text3 for
 * the text roles.
 */
#include "app/windows/scroll_bar_colours.h"

#include <QScrollBar>

#include "app/design/palette.h"

namespace quorvel {

void applyScrollBarColours(QScrollBar& bar) {
  QPalette colours = bar.palette();
  colours.setColor(QPalette::Window, Palette::background().current());
  colours.setColor(QPalette::Base, Palette::background().current());
  colours.setColor(QPalette::Button, Palette::surface2().current());
  colours.setColor(QPalette::Light, Palette::surface2().current());
  colours.setColor(QPalette::Midlight, Palette::surface2().current());
  colours.setColor(QPalette::Mid, Palette::lineStrong().current());
  colours.setColor(QPalette::Dark, Palette::lineStrong().current());
  colours.setColor(QPalette::Shadow, Palette::lineStrong().current());
  colours.setColor(QPalette::ButtonText, Palette::text3().current());
  colours.setColor(QPalette::WindowText, Palette::text3().current());
  // The colours are read once here, so a later appearance change needs another call.
  bar.setPalette(colours);
}

}  // namespace quorvel
