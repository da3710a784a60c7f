/*
 * Defines the app's colours as constant light and dark pairs of 0xRRGGBB values, light first, and
 * returns each by reference through an accessor. ink has no constant of its own and returns the
 * text pair. Because the constants are constant-initialised, the references stay valid for the
 * whole program, even during static initialisation elsewhere.
 */
#include "app/design/palette.h"

namespace quorvel {
namespace {

// Constant-initialised: no construction order or first-use race to guard.
constexpr DynamicColor kBackground(0xF6F5F2, 0x1C1C1B);
constexpr DynamicColor kSurface(0xFFFFFF, 0x262625);
constexpr DynamicColor kSurface2(0xF1F0EC, 0x30302E);
constexpr DynamicColor kLine(0xE4E2DD, 0x3A3937);
constexpr DynamicColor kLineStrong(0xDAD8D2, 0x484744);
constexpr DynamicColor kDivider(0xEEECE8, 0x323230);
constexpr DynamicColor kText(0x1B1B1A, 0xF2F1EE);
constexpr DynamicColor kText2(0x55544F, 0xBDBBB6);
constexpr DynamicColor kText3(0x6B6A66, 0x9A9893);
constexpr DynamicColor kRecord(0xD93A30, 0xFF5A4E);
constexpr DynamicColor kSuccess(0x1D6B3A, 0x4CC47A);
constexpr DynamicColor kWarning(0x9A5B00, 0xF0A640);
constexpr DynamicColor kError(0xB3261E, 0xFF6B61);
// onInk is the light value of text on dark and white on light, so it reads on a fill drawn in ink.
constexpr DynamicColor kOnInk(0xFFFFFF, 0x1B1B1A);
constexpr DynamicColor kTabSelected(0xE9E7E2, 0x3A3937);
constexpr DynamicColor kControl(0x858380, 0x8A8883);

}  // namespace

const DynamicColor& Palette::background() { return kBackground; }
const DynamicColor& Palette::surface() { return kSurface; }
const DynamicColor& Palette::surface2() { return kSurface2; }
const DynamicColor& Palette::line() { return kLine; }
const DynamicColor& Palette::lineStrong() { return kLineStrong; }
const DynamicColor& Palette::divider() { return kDivider; }
const DynamicColor& Palette::text() { return kText; }
const DynamicColor& Palette::text2() { return kText2; }
const DynamicColor& Palette::text3() { return kText3; }
const DynamicColor& Palette::record() { return kRecord; }
const DynamicColor& Palette::success() { return kSuccess; }
const DynamicColor& Palette::warning() { return kWarning; }
const DynamicColor& Palette::error() { return kError; }
// ink shares kText, so changing kText changes ink as well.
const DynamicColor& Palette::ink() { return kText; }
const DynamicColor& Palette::onInk() { return kOnInk; }
const DynamicColor& Palette::tabSelected() { return kTabSelected; }
const DynamicColor& Palette::control() { return kControl; }

}  // namespace quorvel
