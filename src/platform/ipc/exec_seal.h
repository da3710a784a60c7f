#pragma once

#include <sys/types.h>

#include "platform/base/status.h"

namespace quorvel::ipc {

// Makes the child `pid`, traced by the calling thread and held at a ptrace stop (its exec's, say),
// non-dumpable before it runs another instruction of its own: it runs
// prctl(PR_SET_DUMPABLE, 0) in the child and puts its registers and code back. From then on no
// other process of the user may trace it or open its memory. The child stays stopped and traced.
Status sealStoppedChild(pid_t pid);

}  // namespace quorvel::ipc
