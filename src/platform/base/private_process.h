#pragma once

#include "platform/base/status.h"

namespace quorvel {

// Makes this process non-dumpable, as the first thing it does: no other process of its user may
// trace it or read its memory (its /proc files become root's), and the children it forks are so
// from their first moment. A developer who wants core dumps sets QUORVEL_ALLOW_CORE_DUMPS=1,
// which leaves the process as it was.
Status makeProcessPrivate();

}  // namespace quorvel
