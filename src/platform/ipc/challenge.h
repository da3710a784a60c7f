#pragma once

#include "platform/base/result.h"
#include "platform/ipc/wire_format.h"

namespace quorvel::ipc {

// A new challenge from the kernel's random source.
Result<Challenge> freshChallenge();

// Whether `answer` is `challenge`, in time that does not depend on where they differ.
bool answers(const Challenge& answer, const Challenge& challenge);

}  // namespace quorvel::ipc
