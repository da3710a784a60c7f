#include "platform/x11/x11_log.h"

namespace quorvel {

Logger x11Logger() { return Logger("x11"); }

}  // namespace quorvel
