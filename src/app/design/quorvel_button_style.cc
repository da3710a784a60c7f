/*
 * Derives a button's padding, corner radius, height, label colour and fill from its kind and
 * height; a link gets no padding, corners, fixed height or fill, so it is only as large as its
 * label.
 */
#include "app/design/quorvel_button_style.h"

#include "app/design/palette.h"

namespace quorvel {

double QuorvelButtonStyle::horizontalPadding() const {
  if (kind == Kind::link) return 0;
  // A 28 px button gets 12 px on each side, and a 32 px one gets 16.
  return large() ? 16 : 12;
}

double QuorvelButtonStyle::cornerRadius() const {
  if (kind == Kind::link) return 0;
  return large() ? 8 : 7;
}

std::optional<double> QuorvelButtonStyle::fixedHeight() const {
  if (kind == Kind::link) return std::nullopt;
  return height;
}

const DynamicColor& QuorvelButtonStyle::labelColour() const {
  return kind == Kind::primary ? Palette::onInk() : Palette::text();
}

std::optional<QuorvelButtonStyle::Fill> QuorvelButtonStyle::fill(bool hoverLook) const {
  switch (kind) {
    case Kind::primary:
      return Fill{&Palette::ink(), hoverLook ? 0.85 : 1.0};
    case Kind::secondary:
      return Fill{hoverLook ? &Palette::surface2() : &Palette::surface(), 1.0};
    case Kind::link:
      break;
  }
  return std::nullopt;
}

double QuorvelButtonStyle::opacity(bool enabled, bool pressed) {
  if (!enabled) return 0.45;
  return pressed ? 0.75 : 1.0;
}

}  // namespace quorvel
