/*
 * Makes fonts sized in pixels: the application font with a chosen weight, or the system
 * fixed-width font at normal weight.
 */
#include "app/design/fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace quorvel {

QFont Fonts::system(int pixels, QFont::Weight weight) {
  QFont font = QGuiApplication::font();
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

QFont Fonts::mono(int pixels, double letterSpacing) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(pixels);
  font.setWeight(QFont::Normal);
  // Absolute spacing adds that many pixels between letters, whatever the font's size.
  font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return font;
}

}  // namespace quorvel
