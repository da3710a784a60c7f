/*
 * Checks that LidSwitch reports closed only when LID0/state under the given root says closed. A
 * missing root, a missing state file or an open state all count as open.
 */
#include "app/desktop/lid_switch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace quorvel {
namespace {

TEST(LidSwitch, ReadsTheAcpiStateAndDefaultsToOpen) {
  test::TempDir root;
  EXPECT_FALSE(LidSwitch(root / "missing").isClosed());
  std::filesystem::create_directories(root / "LID0");
  EXPECT_FALSE(LidSwitch(root.path()).isClosed()) << "no state file";
  std::ofstream(root / "LID0" / "state") << "state:      open\n";
  EXPECT_FALSE(LidSwitch(root.path()).isClosed());
  std::ofstream(root / "LID0" / "state") << "state:      closed\n";
  EXPECT_TRUE(LidSwitch(root.path()).isClosed());
}

}  // namespace
}  // namespace quorvel
