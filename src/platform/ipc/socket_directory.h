#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace quorvel::ipc {

// "$XDG_RUNTIME_DIR/quorvel": created with mode 0700 when missing, and accepted only when lstat
// shows a real folder (not a symlink) owned by us with no access for group or others. There is
// no fallback when XDG_RUNTIME_DIR is unset or not absolute.
Result<std::string> runtimeSocketDirectory();

// The socket path of `serviceName` in that folder. The name must be a plain file name of
// letters, digits, '.', '-' and '_' (not starting with '.'), and the path must fit sun_path.
Result<std::string> socketPathForService(std::string_view serviceName);

}  // namespace quorvel::ipc
