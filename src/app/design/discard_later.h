#pragma once

class QLayout;
class QWidget;

namespace quorvel {

// Takes a widget out of view at once and deletes it later: a widget replaced by a refresh may
// be the one whose click is running. `from` is the layout that holds it, if any.
void discardLater(QWidget* widget, QLayout* from = nullptr);

}  // namespace quorvel
