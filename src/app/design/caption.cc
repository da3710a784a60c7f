#include "app/design/caption.h"

#include "app/design/fonts.h"
#include "app/design/palette.h"

namespace quorvel {

// Uses the application font at 12 px in text3, with the text shown as given.
Caption::Caption(const QString& text, QWidget* parent)
    : ThemedLabel(text, Fonts::system(12), Palette::text3(), true, parent) {}

}  // namespace quorvel
