#include "engine/process_memory.h"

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
  constexpr std::size_t kBytes = 64 << 20;
  const std::unique_ptr<char[]> block(new char[kBytes]);
  std::memset(block.get(), 1, kBytes);
  const std::uint64_t after = ProcessMemory::footprint();
  EXPECT_GE(after, before + kBytes - (4 << 20));
  EXPECT_EQ(block[kBytes - 1], 1);
}

}  // namespace
}  // namespace quorvel
