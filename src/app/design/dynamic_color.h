#pragma once

#include <QColor>
#include <QRgb>

namespace quorvel {

// A colour with a light and a dark sRGB value (each 0x00RRGGBB), resolved against the
// appearance it is drawn in. Anything but the dark appearance resolves to the light value.
class DynamicColor {
 public:
  constexpr DynamicColor(QRgb light, QRgb dark) : light_(light & 0xFFFFFFu), dark_(dark & 0xFFFFFFu) {}

  QColor resolve(bool dark) const { return QColor::fromRgb(dark ? dark_ : light_); }
  // Against the process's current appearance.
  QColor current() const;

  constexpr QRgb light() const { return light_; }
  constexpr QRgb dark() const { return dark_; }

  friend constexpr bool operator==(const DynamicColor&, const DynamicColor&) = default;

 private:
  QRgb light_;
  QRgb dark_;
};

}  // namespace quorvel
