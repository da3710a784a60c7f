#include "app/windows/focus_order.h"

#include <QWidget>

namespace quorvel {
namespace {

// A widget that hands its focus on (a scroll area's viewport) is no stop of its own.
bool tabStop(const QWidget* widget) { return (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->focusProxy() == nullptr; }

}  // namespace

void followInTabOrder(const std::vector<QWidget*>& parts) {
  std::vector<QWidget*> stops;
  for (QWidget* part : parts) {
    if (part == nullptr) continue;
    if (tabStop(part)) stops.push_back(part);
    // The window's chain holds every widget once, so it gives the part's own order.
    QWidget* const start = part->window();
    for (QWidget* next = start->nextInFocusChain(); next != start; next = next->nextInFocusChain()) {
      if (part->isAncestorOf(next) && tabStop(next)) stops.push_back(next);
    }
  }
  for (std::size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

}  // namespace quorvel
