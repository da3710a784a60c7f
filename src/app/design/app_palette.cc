/*
 * Builds a QPalette by resolving a design colour for each Qt colour role against the current
 * appearance. install sets that palette for the application and sets a fresh one after every
 * appearance change.
 */
#include "app/design/app_palette.h"

#include <QApplication>

#include "app/design/follow_appearance.h"
#include "app/design/palette.h"

namespace quorvel {

QPalette AppPalette::make() {
  QPalette colours;
  // Each colour is resolved now, so the palette holds fixed colours; it goes stale on an
  // appearance change until make runs again.
  const auto set = [&colours](QPalette::ColorRole role, const DynamicColor& colour) {
    colours.setColor(role, colour.current());
  };
  set(QPalette::Window, Palette::background());
  set(QPalette::WindowText, Palette::text());
  set(QPalette::Base, Palette::surface());
  set(QPalette::AlternateBase, Palette::surface2());
  set(QPalette::ToolTipBase, Palette::surface());
  set(QPalette::ToolTipText, Palette::text());
  set(QPalette::PlaceholderText, Palette::text3());
  set(QPalette::Text, Palette::text());
  set(QPalette::Button, Palette::surface());
  set(QPalette::ButtonText, Palette::text());
  set(QPalette::BrightText, Palette::onInk());
  set(QPalette::Light, Palette::surface());
  set(QPalette::Midlight, Palette::surface2());
  set(QPalette::Mid, Palette::lineStrong());
  set(QPalette::Dark, Palette::lineStrong());
  set(QPalette::Shadow, Palette::line());
  // Busy bars and selections in the quiet grey of our own secondary text, not the style's blue.
  set(QPalette::Highlight, Palette::text3());
  set(QPalette::HighlightedText, Palette::onInk());
  set(QPalette::Link, Palette::text());
  set(QPalette::LinkVisited, Palette::text());
  // Disabled text in the three text roles uses text3, so greyed-out controls match the app's
  // secondary text.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    colours.setColor(QPalette::Disabled, role, Palette::text3().current());
  }
  return colours;
}

void AppPalette::install() {
  QApplication::setPalette(make());
  // The function-local static keeps the subscription alive for the rest of the process. Because it
  // is initialised only once, a second install would not subscribe again.
  static const auto following = followAppearance([] { QApplication::setPalette(make()); });
}

}  // namespace quorvel
