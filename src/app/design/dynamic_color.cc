#include "app/design/dynamic_color.h"

#include "app/support/appearance.h"

namespace quorvel {

// Reads the dark flag of the process-wide Appearance on every call, so the result follows the
// latest change.
QColor DynamicColor::current() const { return resolve(Appearance::current().dark.get()); }

}  // namespace quorvel
