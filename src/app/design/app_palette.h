#pragma once

#include <QPalette>

namespace quorvel {

// The application palette made of the design system's colours: what Qt's own drawing (scroll
// bars, pickers and their menus, progress bars, selections, tooltips) takes its colours from,
// so that nothing the style draws clashes with our own controls.
struct AppPalette {
  // For the current appearance.
  static QPalette make();
  // Sets it for the application now and again after every change of the appearance. GUI
  // thread; once per process.
  static void install();
};

}  // namespace quorvel
