#pragma once

#include <QRgb>

#include "app/design/dynamic_color.h"

namespace quorvel {

// The app's named colours. Each is one shared value for the life of the process; it follows
// the appearance when resolved, so an appearance change only needs a repaint.
struct Palette {
  Palette() = delete;

  static DynamicColor dynamic(QRgb light, QRgb dark) { return DynamicColor(light, dark); }

  static const DynamicColor& background();
  static const DynamicColor& surface();
  static const DynamicColor& surface2();
  static const DynamicColor& line();
  static const DynamicColor& lineStrong();
  static const DynamicColor& divider();
  static const DynamicColor& text();
  static const DynamicColor& text2();
  static const DynamicColor& text3();
  static const DynamicColor& record();
  static const DynamicColor& success();
  static const DynamicColor& warning();
  static const DynamicColor& error();
  // The same object as text().
  static const DynamicColor& ink();
  static const DynamicColor& onInk();
  static const DynamicColor& tabSelected();
  // The parts of a control that must stand out from a card (3:1 at least): a slider's groove
  // and handle ring, an off switch's track and knob.
  static const DynamicColor& control();
};

}  // namespace quorvel
