#pragma once

#include <optional>

#include "app/design/dynamic_color.h"

namespace quorvel {

// How a button of the app looks: its kind and height (px), and the metrics that follow from
// them. A height of 32 or more is large.
struct QuorvelButtonStyle {
  enum class Kind { primary, secondary, link };

  Kind kind = Kind::secondary;
  double height = 28;

  bool large() const { return height >= 32; }
  double horizontalPadding() const;
  // 0 for a link, which has no background.
  double cornerRadius() const;
  // Absent for a link: it is as high as its label.
  std::optional<double> fixedHeight() const;
  const DynamicColor& labelColour() const;
  bool medium() const { return kind == Kind::primary; }
  bool underlined(bool hoverLook) const { return kind == Kind::link && hoverLook; }
  // The fill (absent for a link) and its opacity.
  struct Fill {
    const DynamicColor* colour;
    double opacity;
  };
  std::optional<Fill> fill(bool hoverLook) const;
  // The 1 px border in `lineStrong` (secondary only).
  bool bordered() const { return kind == Kind::secondary; }

  // Of the whole button: pressed buttons dim to 0.75, disabled ones to 0.45 whatever else.
  static double opacity(bool enabled, bool pressed);
  // A disabled button never shows its hover look.
  static bool hoverLook(bool enabled, bool hovering) { return enabled && hovering; }
};

// The ordinary button of a settings row.
inline constexpr QuorvelButtonStyle kSecondaryButton{QuorvelButtonStyle::Kind::secondary, 28};

}  // namespace quorvel
