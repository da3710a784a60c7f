/*
 * Builds a section heading as a non-wrapping themed label showing the looked-up key's text.
 */
#include "app/design/section_title.h"

#include "app/design/fonts.h"
#include "app/design/palette.h"
#include "app/support/localizer.h"

namespace quorvel {

SectionTitle::SectionTitle(const char* key, QWidget* parent)
    : ThemedLabel(Localizer::tr(key), Fonts::system(13, QFont::DemiBold), Palette::text(), false, parent) {}

}  // namespace quorvel
