#pragma once

#include <optional>
#include <string>

namespace quorvel {

// The X keysym name of the key that types `character` without Shift ("comma" for ',', "q" for
// 'Q'): how menus on the desktop bus name a shortcut's key. None for a character no keysym types.
std::optional<std::string> keysymName(char32_t character);

}  // namespace quorvel
