#pragma once

class QScrollBar;

namespace quorvel {

// Gives `bar` the page's own colours, dark ones included, whatever the platform style's. Call
// again when the appearance changes.
void applyScrollBarColours(QScrollBar& bar);

}  // namespace quorvel
