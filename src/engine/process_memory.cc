/*
 * Reads /proc/self/status, capped at 64 KiB, and parses its "<key>: <n> kB" lines into byte
 * counts; the footprint is RssAnon plus VmSwap. The rest calls glibc's allocator controls
 * directly. A file that cannot be read or parsed yields 0 or none, never an error.
 */
#include "engine/process_memory.h"

#include <malloc.h>

#include <charconv>
#include <limits>

#include "platform/files/regular_file.h"

namespace quorvel {
namespace {

constexpr std::size_t kMaxStatusBytes = 64 * 1024;

// The value in kB of the line "<key>:   <n> kB"; none when the line is absent or malformed.
std::optional<std::uint64_t> kilobytesOf(std::string_view status, std::string_view key) {
  std::size_t at = 0;
  while (at < status.size()) {
    std::size_t end = status.find('\n', at);
    if (end == std::string_view::npos) end = status.size();
    std::string_view line = status.substr(at, end - at);
    at = end + 1;
    // The key must be followed directly by ':', so "RssAnon" never matches a longer key that
    // shares its prefix. Only the first matching line counts: if it is malformed, the result is
    // none and later lines are not searched.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
    line.remove_prefix(key.size() + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    // Exactly " kB" must follow the digits: "RssAnon:\t  1234 kB" gives 1234, while "1234kB" or a
    // trailing space gives none.
    if (error != std::errc() || std::string_view(rest, line.data() + line.size()) != " kB") {
      return std::nullopt;
    }
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> ProcessMemory::footprintFromStatus(std::string_view status) {
  const std::optional<std::uint64_t> anon = kilobytesOf(status, "RssAnon");
  if (!anon) return std::nullopt;
  const std::uint64_t swap = kilobytesOf(status, "VmSwap").value_or(0);
  constexpr std::uint64_t kMaxKilobytes = std::numeric_limits<std::uint64_t>::max() / 1024;
  // Both parts must still fit after the multiplication by 1024: anon is checked first, then swap
  // against the room anon leaves. For example, anon 100 and swap 28 give 128 kB, which is 131072
  // bytes.
  if (*anon > kMaxKilobytes || swap > kMaxKilobytes - *anon) return std::nullopt;
  return (*anon + swap) * 1024;
}

std::uint64_t ProcessMemory::footprint() {
  const Result<std::string> status = readRegularFile("/proc/self/status", kMaxStatusBytes);
  if (!status.isOk()) return 0;
  return footprintFromStatus(*status).value_or(0);
}

std::uint64_t ProcessMemory::statusBytes(std::string_view key) {
  const Result<std::string> status = readRegularFile("/proc/self/status", kMaxStatusBytes);
  if (!status.isOk()) return 0;
  const std::optional<std::uint64_t> kilobytes = kilobytesOf(*status, key);
  constexpr std::uint64_t kMaxKilobytes = std::numeric_limits<std::uint64_t>::max() / 1024;
  return kilobytes && *kilobytes <= kMaxKilobytes ? *kilobytes * 1024 : 0;
}

void ProcessMemory::returnFreedMemory() {
  // `fordblks` is the free space the allocator holds. Trimming only above 64 MiB leaves a smaller
  // reserve in place for reuse.
  if (::mallinfo2().fordblks > kKeptFreeBytes) trimHeap();
}

void ProcessMemory::useOneHeap() { ::mallopt(M_ARENA_MAX, 1); }

void ProcessMemory::trimHeap() { ::malloc_trim(0); }

}  // namespace quorvel
