#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace quorvel {

// The value to write after "ExecStart=" to run `executable` without arguments, by systemd's
// rules (systemd.service "Command lines", systemd.unit "Specifiers"): in double quotes, with
// '%' written "%%". systemd substitutes no variables in the executable's path, and refuses one
// that holds a quote or a backslash, so such a path is refused here (invalidArgument), as are
// relative paths, control characters and text that is not UTF-8.
Result<std::string> systemdExecStartValue(std::string_view executable);

}  // namespace quorvel
