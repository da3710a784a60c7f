/*
 * Tests ProcessMemory: footprintFromStatus parses text in the form of the process status file,
 * footprint() measures the live process, statusBytes reads one named line, and returnFreedMemory
 * gives freed heap back to the system. The footprint is RssAnon plus VmSwap, converted from kB to
 * bytes, and absent when RssAnon is missing, malformed or too large to fit.
 */
#include "engine/process_memory.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct StatusCase {
  std::string name;
  std::string status;
  std::optional<std::uint64_t> footprint;
};

TEST(ProcessMemoryTest, FootprintFromStatusText) {
  const std::vector<StatusCase> cases = {
      {"anon plus swap", "Name:\tx\nVmRSS:\t  9000 kB\nRssAnon:\t  1200 kB\nVmSwap:\t    34 kB\n",
       (1200 + 34) * 1024ULL},
      {"no swap line", "RssAnon:\t 5 kB\nRssFile:\t 7 kB\n", 5 * 1024ULL},
      {"no anon line", "VmRSS:\t 5 kB\nVmSwap:\t 1 kB\n", std::nullopt},
      {"longer key is another field", "RssAnonymous:\t 5 kB\n", std::nullopt},
      {"no unit", "RssAnon:\t 5\n", std::nullopt},
      {"not a number", "RssAnon:\t lots kB\n", std::nullopt},
      {"last line without newline", "VmSwap:\t 1 kB\nRssAnon:\t 2 kB", 3 * 1024ULL},
      {"overflowing sum", "RssAnon:\t 18014398509481983 kB\nVmSwap:\t 1 kB\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const StatusCase& c : cases) {
    EXPECT_EQ(ProcessMemory::footprintFromStatus(c.status), c.footprint) << c.name;
  }
}

TEST(ProcessMemoryTest, FootprintCountsTouchedAnonymousMemory) {
  const std::uint64_t before = ProcessMemory::footprint();
  ASSERT_GT(before, 0u);
  // 64 MiB, all written so the pages become resident; the check allows 4 MiB of slack.
  constexpr std::size_t kBytes = 64 << 20;
  const std::unique_ptr<char[]> block(new char[kBytes]);
  std::memset(block.get(), 1, kBytes);
  const std::uint64_t after = ProcessMemory::footprint();
  EXPECT_GE(after, before + kBytes - (4 << 20));
  // Reading the block after the measurement keeps the memset from being dropped.
  EXPECT_EQ(block[kBytes - 1], 1);
}

TEST(ProcessMemoryTest, StatusBytesReadsOneLineOfTheProcessStatus) {
  // The peak resident set is never below what is resident now.
  EXPECT_GE(ProcessMemory::statusBytes("VmHWM"), ProcessMemory::statusBytes("VmRSS"));
  EXPECT_GT(ProcessMemory::statusBytes("VmRSS"), 0u);
  // A line that is not in the status reads as 0.
  EXPECT_EQ(ProcessMemory::statusBytes("NoSuchLine"), 0u);
}

// Frees `count` heap blocks of 64 KiB (below the mmap threshold) and reports the footprint
// before and after returnFreedMemory. One more block stays, so the freed ones are not at the
// heap's top, which free() trims by itself.
struct Footprints {
  // The footprint after the blocks are freed but before returnFreedMemory is called.
  std::uint64_t held = 0;
  std::uint64_t after = 0;
};

Footprints freeHeapBlocksThenReturn(std::size_t count) {
  constexpr std::size_t kBlockBytes = 64 << 10;
  std::vector<void*> blocks(count + 1);
  for (void*& block : blocks) {
    // Each block is written so that its pages are counted as resident.
    block = std::malloc(kBlockBytes);
    std::memset(block, 1, kBlockBytes);
  }
  for (std::size_t i = 0; i < count; ++i) std::free(blocks[i]);
  Footprints footprints;
  footprints.held = ProcessMemory::footprint();
  ProcessMemory::returnFreedMemory();
  footprints.after = ProcessMemory::footprint();
  // The extra block is freed only after both measurements, so during them the freed blocks sit
  // below it.
  std::free(blocks.back());
  return footprints;
}

TEST(ProcessMemoryTest, ReturnFreedMemoryGivesBackOnlyALargeFreeHeap) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
#endif
  constexpr std::uint64_t kMiB = 1 << 20;
  // 1536 blocks of 64 KiB is 96 MiB, of which at least 80 MiB must be given back.
  const Footprints large = freeHeapBlocksThenReturn(1536);  // 96 MiB
  EXPECT_LE(large.after, large.held - 80 * kMiB);
  // 512 blocks is 32 MiB, and the footprint may fall by no more than 4 MiB.
  const Footprints small = freeHeapBlocksThenReturn(512);  // 32 MiB: kept for reuse
  EXPECT_GE(small.after, small.held - 4 * kMiB);
}

}  // namespace
}  // namespace quorvel
