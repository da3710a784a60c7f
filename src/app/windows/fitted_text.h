#pragma once

#include <QString>

class QLabel;

namespace quorvel {

// `text` for a label whose lines are at most `width` pixels: a word longer than a line (a
// device's node name, a model set's name without spaces) loses its middle to an ellipsis, as
// no line break could shorten it. The label keeps the whole text as its tooltip and its
// accessible name whenever a word was shortened.
void setFittedText(QLabel& label, const QString& text, int width);

}  // namespace quorvel
