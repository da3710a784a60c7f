#pragma once

#include <sys/types.h>

#include "platform/base/status.h"

namespace quorvel::ipc {

// Makes the child `pid`, traced by the calling thread with PTRACE_O_TRACESYSGOOD and held at its
// exec's event stop, non-dumpable before it runs an instruction that is not the system loader's:
// its first system call is made prctl(PR_SET_DUMPABLE, 0) and then made again as it was. From
// then on no other process of the user may trace it or open its memory. The child stays stopped
// and traced; one whose sealing failed must be killed.
Status sealStoppedChild(pid_t pid);

}  // namespace quorvel::ipc
