/*
 * Tests that FileDigestCache returns the same SHA-256 as an uncached read after each kind of file
 * change. Also tests that it refuses symbolic links, missing paths and folders, each with its own
 * status.
 */
#include "platform/codesign/file_digest_cache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvel::codesign {
namespace {

namespace fs = std::filesystem;

// Truncating rewrites the same file in place rather than replacing it, which the first change case
// relies on.
void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::trunc) << text; }

struct ChangeCase {
  std::string name;
  std::function<void(const fs::path& file)> change;
};

TEST(FileDigestCacheTest, SeesEveryChangeOfAFile) {
  const std::vector<ChangeCase> cases = {
      {"rewritten in place, same size, times set back",
       [](const fs::path& file) {
         struct stat before {};
         ASSERT_EQ(::stat(file.c_str(), &before), 0);
         write(file, "second");
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       }},
      {"replaced by a rename",
       [](const fs::path& file) {
         write(file.string() + ".new", "second");
         fs::rename(file.string() + ".new", file);
       }},
      {"grown", [](const fs::path& file) { std::ofstream(file, std::ios::app) << " and more"; }},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    const fs::path file = dir / "libengine.so";
    write(file, "first!");
    FileDigestCache cache;
    ASSERT_EQ(cache.sha256(file).value(), sha256("first!"));
    // The repeated call must give the same digest, whether or not it is served from the cache.
    ASSERT_EQ(cache.sha256(file).value(), sha256("first!"));
    c.change(file);
    const Result<Sha256Digest> changed = cache.sha256(file);
    ASSERT_TRUE(changed.isOk()) << changed.status().toString();
    EXPECT_EQ(*changed, sha256OfFile(file).value());
    // Guards against the cache handing back the digest it stored before the change.
    EXPECT_NE(*changed, sha256("first!"));
  }
}

TEST(FileDigestCacheTest, RefusesWhatIsNoRegularFile) {
  const test::TempDir dir;
  write(dir / "target", "bytes");
  fs::create_symlink(dir / "target", dir / "link");
  FileDigestCache cache;
  ASSERT_TRUE(cache.sha256(dir / "target").isOk());
  // The link's target was hashed just before, yet the link itself is still refused.
  EXPECT_EQ(cache.sha256(dir / "link").status().message(), "\"" + (dir / "link").string() + "\" is a symbolic link");
  EXPECT_EQ(cache.sha256(dir / "missing").status().code(), StatusCode::notFound);
  EXPECT_EQ(cache.sha256(dir.path()).status().code(), StatusCode::failedPrecondition);
}

}  // namespace
}  // namespace quorvel::codesign
