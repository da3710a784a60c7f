#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "platform/base/result.h"
#include "platform/base/status.h"
#include "platform/base/unique_fd.h"
#include "platform/files/file_snapshot.h"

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

// The same, replacing only what `replacing` read: right before the rename the file at `path` is
// checked to be that file with those bytes still, and once more right after it, when it has
// left `path` but still has a name; a file written to in between gets `path` back. With no
// `replacing`, `path` must be free (the rename never replaces anything there). False, with
// nothing written, when a check fails. When `replaced` is given and a file was replaced, it
// receives that file open for reading: it has no name any more, but a writer that opened it
// before still writes into it.
Result<bool> replaceFileAtomically(const std::filesystem::path& path, std::string_view text, mode_t mode,
                                   const FileSnapshot* replacing, UniqueFd* replaced = nullptr);

namespace internal {
// Runs right after replaceFileAtomically's last check of the file it replaces, as a writer that
// gets to the file then. Tests only.
void setAfterCheckForTesting(std::function<void()> hook);
}  // namespace internal

}  // namespace quorvel
