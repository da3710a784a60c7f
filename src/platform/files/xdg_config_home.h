#pragma once

#include <filesystem>

#include "platform/base/result.h"

namespace quorvel {

// The user's configuration folder by the XDG base-directory rules: $XDG_CONFIG_HOME when it is
// an absolute path (an empty or relative value counts as unset), else "<home>/.config", home
// being $HOME when absolute, else this user's entry in the password database. Fails only when
// no home folder can be found. Reads the environment on every call.
Result<std::filesystem::path> xdgConfigHome();

}  // namespace quorvel
