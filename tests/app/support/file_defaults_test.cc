/*
 * Tests the two stores behind the Defaults keys. FileDefaults keeps flags in a file that a later
 * instance on the same path reads back, and it still answers from memory when the file cannot be
 * written. MemoryDefaults keeps them only inside the object. Each file test works in its own
 * TempDir and checks the file, its folder and the captured log directly.
 */
#include "app/support/file_defaults.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/support/memory_defaults.h"
#include "platform/log/logger.h"
#include "support/temp_dir.h"
#include "support/write_file.h"

namespace quorvel {
namespace {

TEST(FileDefaults, AFlagOutlivesTheObjectInItsOwnFolder) {
  test::TempDir dir;
  const auto path = dir / "quorvel/state.conf";
  {
    // The inner scope ends this instance before the second one reads, so the flag can only have
    // come from the file.
    FileDefaults defaults(path);
    EXPECT_FALSE(defaults.boolForKey(Defaults::onboardingShown));
    defaults.setBool(Defaults::onboardingShown, true);
  }
  FileDefaults again(path);
  EXPECT_TRUE(again.boolForKey(Defaults::onboardingShown));
  // The folder made for the file gets owner-only rights. Only the permission bits are compared, so
  // 0700 means no group or other access.
  struct stat st {};
  ASSERT_EQ(::stat((dir / "quorvel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(dir / "quorvel/config.json"));
}

TEST(FileDefaults, AHandEditedValueOtherThanTrueIsFalse) {
  test::TempDir dir;
  // Only the literal true reads as set, so a hand-edited 1 is false.
  test::writeFile(dir / "state.conf", "[General]\nonboardingShown=1\n");
  EXPECT_FALSE(FileDefaults(dir / "state.conf").boolForKey(Defaults::onboardingShown));
}

TEST(FileDefaults, AFolderThatCannotBeMadeIsLoggedAndTheValueHoldsForTheRun) {
  test::TempDir dir;
  // A plain file where the folder should go makes creating the folder fail.
  test::writeFile(dir / "quorvel", "a file where the folder should be");
  std::vector<LogRecord> lines;
  Logger::setSinkForTesting([&](const LogRecord& r) { lines.push_back(r); });
  FileDefaults defaults(dir / "quorvel/state.conf");
  defaults.setBool(Defaults::onboardingShown, true);
  // The sink is cleared before the assertions, so a failing check cannot leave the capture lambda
  // pointing at the local vector.
  Logger::setSinkForTesting({});
  EXPECT_TRUE(defaults.boolForKey(Defaults::onboardingShown));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().level, LogLevel::error);
  EXPECT_TRUE(lines.front().message.starts_with("cannot save defaults: ")) << lines.front().message;
}

TEST(MemoryDefaults, HoldsWhatWasSet) {
  MemoryDefaults defaults;
  EXPECT_FALSE(defaults.boolForKey(Defaults::onboardingShown));
  defaults.setBool(Defaults::onboardingShown, true);
  EXPECT_TRUE(defaults.boolForKey(Defaults::onboardingShown));
}

}  // namespace
}  // namespace quorvel
