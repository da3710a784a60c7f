#include "app/design/mono_text.h"

#include <cmath>

#include "app/design/fonts.h"
#include "app/design/palette.h"

namespace quorvel {

// The font size is rounded to whole pixels, while tracking takes the unrounded size. For example,
// 14.6 gives a 15 px font with no letter spacing.
MonoText::MonoText(const QString& text, double size, QWidget* parent)
    : ThemedLabel(text, Fonts::mono(static_cast<int>(std::lround(size)), tracking(size)), Palette::text(), false,
                  parent) {
  // The text is selectable by mouse and keyboard but not editable.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

}  // namespace quorvel
