#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel {

// The engine's own memory footprint, as reported to the app in `EngineInfo`.
//
// On Linux this is RssAnon + VmSwap of /proc/self/status: the anonymous memory the process
// holds, resident or swapped out (model weights, tensors, audio). Like a physical footprint it
// leaves out clean file-backed pages (mapped libraries and files), which the system can drop
// and reload at will.
class ProcessMemory {
 public:
  ProcessMemory() = delete;

  // Bytes; 0 when /proc/self/status cannot be read or parsed.
  static std::uint64_t footprint();

  // One "<key>:  <n> kB" line of /proc/self/status (e.g. "VmHWM"), in bytes; 0 when it is
  // missing or malformed.
  static std::uint64_t statusBytes(std::string_view key);

  // Free heap memory the allocator may keep: about what a short dictation uses again, so
  // giving it back would only cost the next one its page faults.
  static constexpr std::size_t kKeptFreeBytes = 64 << 20;

  // Hands the heap's free pages back to the system when it holds more than kKeptFreeBytes
  // free. The allocator keeps what a long stream freed (its samples, window copies, the
  // runtime's arena) for reuse, so without this the footprint stays near the stream's peak.
  static void returnFreedMemory();

  // Has every thread allocate from the main heap; before any thread starts. glibc never gives
  // back the free top of a thread's own heap, so the chunk thread kept megabytes of freed
  // decoding memory for as long as a stream lasted.
  static void useOneHeap();

  // Hands every free page of the heap back, however few. For rare events that free much (a
  // stream's end, an early decode), whose memory the runtime spreads over arenas of its own.
  static void trimHeap();

  // The footprint described by the text of a /proc/<pid>/status file; none when RssAnon is
  // missing or malformed (VmSwap is absent on kernels without swap and then counts as 0).
  static std::optional<std::uint64_t> footprintFromStatus(std::string_view status);
};

}  // namespace quorvel
