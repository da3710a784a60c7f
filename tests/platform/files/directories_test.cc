/*
 * Tests createDirectories: it makes every missing level with the given mode, leaves existing
 * folders with their own mode and applies the umask. It names the path that is in the way and
 * refuses an empty path. The fixture sets the umask to 022 for each test and restores the old one
 * afterwards.
 */
#include "platform/files/directories.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvel {
namespace {

mode_t modeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class DirectoriesTest : public ::testing::Test {
 protected:
  // A fixed umask makes the expected modes known: 0700 passes through 022 unchanged, while 0777
  // becomes 0755.
  void SetUp() override { savedUmask_ = ::umask(022); }
  void TearDown() override { ::umask(savedUmask_); }
  test::TempDir dir_;
  mode_t savedUmask_ = 0;
};

TEST_F(DirectoriesTest, CreatesEveryMissingLevelWithMode) {
  const auto path = dir_ / "a/b/c";
  ASSERT_EQ(createDirectories(path, 0700), Status::ok());
  EXPECT_EQ(modeOf(dir_ / "a"), 0700u);
  EXPECT_EQ(modeOf(path), 0700u);
}

TEST_F(DirectoriesTest, ExistingFoldersKeepTheirMode) {
  std::filesystem::create_directory(dir_ / "a");
  ::chmod((dir_ / "a").c_str(), 0755);
  // A trailing slash is accepted, and a second call on a folder that already exists also succeeds.
  ASSERT_EQ(createDirectories(dir_ / "a/b/", 0700), Status::ok());
  EXPECT_EQ(modeOf(dir_ / "a"), 0755u);
  EXPECT_EQ(modeOf(dir_ / "a/b"), 0700u);
  EXPECT_EQ(createDirectories(dir_ / "a/b", 0700), Status::ok());
}

TEST_F(DirectoriesTest, UmaskApplies) {
  ASSERT_EQ(createDirectories(dir_ / "x", 0777), Status::ok());
  // 0777 with 022 masked off is 0755.
  EXPECT_EQ(modeOf(dir_ / "x"), 0755u);
}

TEST_F(DirectoriesTest, FileInTheWayIsNamed) {
  std::ofstream(dir_ / "file") << "x";
  const auto path = dir_ / "file/sub";
  EXPECT_EQ(createDirectories(path),
            Status(StatusCode::failedPrecondition, "could not create \"" + path.string() + "\": \"" +
                                                       (dir_ / "file").string() + "\" exists and is not a folder"));
  // When the path itself is a file, that same path is named as the one in the way.
  EXPECT_EQ(createDirectories(dir_ / "file"),
            Status(StatusCode::failedPrecondition, "could not create \"" + (dir_ / "file").string() + "\": \"" +
                                                       (dir_ / "file").string() + "\" exists and is not a folder"));
}

TEST_F(DirectoriesTest, EmptyPathIsRefused) {
  EXPECT_EQ(createDirectories(""), Status(StatusCode::invalidArgument, "cannot create a folder with an empty path"));
}

}  // namespace
}  // namespace quorvel
