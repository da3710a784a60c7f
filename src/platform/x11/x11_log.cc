#include "platform/x11/x11_log.h"

#include "platform/x11/log_categories.h"

namespace quorvel {

Logger x11Logger() { return Logger(kLogX11); }

}  // namespace quorvel
