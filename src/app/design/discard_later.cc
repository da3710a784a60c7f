#include "app/design/discard_later.h"

#include <QLayout>
#include <QWidget>

namespace quorvel {

// Detaches the widget from its layout when given one, hides it at once and queues its deletion on
// the event loop; a null widget does nothing.
void discardLater(QWidget* widget, QLayout* from) {
  if (widget == nullptr) return;
  if (from != nullptr) from->removeWidget(widget);
  widget->hide();
  widget->deleteLater();
}

}  // namespace quorvel
