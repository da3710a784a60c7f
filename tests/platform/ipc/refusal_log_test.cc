/*
 * Checks RefusalLog's rate limit with a clock the test moves. Each case places refusals at given
 * seconds and lists the lines the log must write.
 */
#include "platform/ipc/refusal_log.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log/logger.h"

namespace quorvel::ipc {
namespace {

using namespace std::chrono_literals;

// Refusals at the given seconds: what the log says of them.
TEST(RefusalLogTest, LogsTheFirstInFullAndCountsTheRestOnceAnInterval) {
  struct Case {
    std::string name;
    std::vector<int> seconds;
    std::vector<std::string> lines;
  };
  const std::string refused = "peer of test.service refused: not ours";
  // With refusals at 0, 0, 1, 9, 10, the first is logged whole and the three before second 10 are
  // held back; the refusal at 10 logs them as a count. In the storm, the lines at 10 and 20 each
  // count the one refusal since the last line, and the refusal at 25 stays unlogged.
  const std::vector<Case> cases = {
      {"one", {0}, {refused}},
      {"a burst", {0, 0, 1, 9}, {refused}},
      {"a burst, then one after the interval", {0, 0, 1, 9, 10},
       {refused, refused + " (3 more refused since the last such line)"}},
      {"a long storm", {0, 5, 10, 15, 20, 25},
       {refused, refused + " (1 more refused since the last such line)",
        refused + " (1 more refused since the last such line)"}},
      {"far apart", {0, 60, 120}, {refused, refused, refused}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto now = std::chrono::steady_clock::time_point{} + 1000s;
    const auto start = now;
    // The log reads time only through this lambda, so setting `now` moves its clock.
    RefusalLog log("test.service", [&now] { return now; });
    std::vector<std::string> lines;
    Logger::setSinkForTesting([&lines](const LogRecord& record) { lines.push_back(record.message); });
    for (const int second : c.seconds) {
      now = start + std::chrono::seconds(second);
      log.refused(Status(StatusCode::permissionDenied, "not ours"));
    }
    // Cleared while `lines`, which the sink captures by reference, is still alive.
    Logger::setSinkForTesting({});
    EXPECT_EQ(lines, c.lines);
    // Every refusal is counted, logged or not.
    EXPECT_EQ(log.count(), c.seconds.size());
  }
}

}  // namespace
}  // namespace quorvel::ipc
