#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace quorvel {

// The Exec key of a desktop entry (Desktop Entry Specification 1.5), both ways.

// The value to write after "Exec=" for `argv`: each argument quoted where it holds a reserved
// character, '%' doubled, then the key file's string escaping. Refused (invalidArgument) for an
// empty argv or an argument that is empty, not UTF-8 or holds a control character, which no
// desktop entry can carry.
Result<std::string> desktopExecValue(const std::vector<std::string>& argv);

// The arguments of an Exec value as read from the file (string escapes still in it), with
// field codes (%f, %U, ...) dropped and "%%" read as '%'. None for a value that breaks the
// quoting rules. Never runs anything.
std::optional<std::vector<std::string>> desktopExecArguments(std::string_view value);

// The key file's string escapes (\s \n \t \r \\) read back.
std::string unescapeDesktopValue(std::string_view value);

}  // namespace quorvel
