#pragma once

#include <vector>

class QWidget;

namespace quorvel {

// Puts the keyboard's Tab order of the parts' controls in the order of `parts`, each part's own
// in the order they had: a part made again joins the window's chain at its end, away from the
// place it has on screen. The parts are in one window.
void followInTabOrder(const std::vector<QWidget*>& parts);

}  // namespace quorvel
