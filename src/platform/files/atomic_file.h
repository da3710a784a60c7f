#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/base/status.h"

namespace quorvel {

// Replaces the file at `path` with `bytes`, so that a reader (or a crash) sees either the old
// content or the new, never a mix. The bytes go to a fresh temporary file in the same folder,
// which is synced, given `mode` exactly (the umask does not apply) and renamed over `path`;
// the folder is then synced. If anything fails before the rename, the original is untouched
// and the temporary file is removed. A symbolic link at `path` is replaced, not followed.
// Errors name the path.
Status writeFileAtomically(const std::filesystem::path& path, std::span<const std::byte> bytes,
                           mode_t mode = 0644);
Status writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                           mode_t mode = 0644);

}  // namespace quorvel
