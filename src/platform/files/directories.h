#pragma once

#include <sys/types.h>

#include <filesystem>

#include "platform/base/status.h"

namespace quorvel {

// Creates `path` and any missing parents with `mode` (the umask applies, as with mkdir).
// Folders that already exist are left as they are, modes included; a component that exists
// but is not a folder is an error naming it.
Status createDirectories(const std::filesystem::path& path, mode_t mode = 0755);

}  // namespace quorvel
