/*
 * Tests writeFileAtomically and replaceFileAtomically. A write gives the file the exact mode and
 * content and replaces a symlink itself rather than its target. A failing write returns a specific
 * status, leaves the old file as it was and leaves no temporary file behind. replaceFileAtomically
 * takes a FileSnapshot from FileSnapshot::read, or null for a free path, and replaces the file
 * only if it still matches, returning whether it did. It can also hand out a descriptor of the
 * file it replaced. internal::setAfterCheckForTesting runs a hook between its check and the
 * replacing.
 */
#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvel {
namespace {

// The file is read in binary, so bytes such as \0 and \xff are kept.
std::string contentOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sorting makes the listing independent of iteration order; the tests use it to show that no
// temporary file is left.
std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  // Quotes a path the way the status messages do.
  std::string quoted(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }
  test::TempDir dir_;
};

TEST_F(AtomicFileTest, CreatesFileWithExactMode) {
  const auto path = dir_ / "config.json";
  ASSERT_EQ(writeFileAtomically(path, std::string_view("{}\n"), 0600), Status::ok());
  EXPECT_EQ(contentOf(path), "{}\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask 07777 keeps the permission and special bits and drops the file-type bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"config.json"});
}

TEST_F(AtomicFileTest, ReplacesExistingContent) {
  const auto path = dir_ / "f";
  std::ofstream(path) << "old content that is longer";
  const std::byte bytes[] = {std::byte{0}, std::byte{1}, std::byte{0xff}};
  ASSERT_EQ(writeFileAtomically(path, std::span(bytes)), Status::ok());
  // The new content is shorter than the old, and no tail of the old text remains.
  EXPECT_EQ(contentOf(path), std::string("\0\1\xff", 3));
}

TEST_F(AtomicFileTest, ReplacesSymlinkInsteadOfItsTarget) {
  const auto target = dir_ / "target";
  std::ofstream(target) << "target";
  const auto link = dir_ / "link";
  std::filesystem::create_symlink(target, link);
  ASSERT_EQ(writeFileAtomically(link, std::string_view("new")), Status::ok());
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(contentOf(link), "new");
  // The target keeps its text, and the name now holds a regular file of its own.
  EXPECT_EQ(contentOf(target), "target");
}

TEST_F(AtomicFileTest, ParentThatIsAFileFails) {
  const auto file = dir_ / "file";
  std::ofstream(file) << "x";
  const auto path = file / "child";
  EXPECT_EQ(writeFileAtomically(path, std::string_view("y")),
            Status(StatusCode::notFound, "could not create a temporary file for " + quoted(path) + ": Not a directory"));
  EXPECT_EQ(contentOf(file), "x");
}

TEST_F(AtomicFileTest, FailedRenameKeepsTargetAndRemovesTemporary) {
  const auto path = dir_ / "folder";
  std::filesystem::create_directory(path);
  std::ofstream(path / "inside") << "keep";
  EXPECT_EQ(writeFileAtomically(path, std::string_view("y")),
            Status(StatusCode::failedPrecondition, "could not write " + quoted(path) + ": rename: Is a directory"));
  EXPECT_EQ(contentOf(path / "inside"), "keep");
  EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"folder"});
}

// A file size limit makes write() fail part-way even for root.
TEST_F(AtomicFileTest, FailedWriteKeepsOriginalAndRemovesTemporary) {
  const auto path = dir_ / "data";
  std::ofstream(path) << "original";
  rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, passing the size limit makes write() fail instead of ending the process;
  // both the limit and the handler are restored before any expectation is checked.
  const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // 4096 bytes is far below the 100000 written, so the write fails part-way.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status status = writeFileAtomically(path, std::string(100000, 'z'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(status, Status(StatusCode::resourceExhausted, "could not write " + quoted(path) + ": write: File too large"));
  EXPECT_EQ(contentOf(path), "original");
  EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"data"});
}

TEST(AtomicFileNameTest, PathWithoutFileNameIsRefused) {
  EXPECT_EQ(writeFileAtomically("/tmp/", std::string_view("x")),
            Status(StatusCode::invalidArgument, "cannot write \"/tmp/\": not a file name"));
}

// One scenario: the file as it is read, an optional change made in place before the replace,
// whether the replace should happen, and the text expected afterwards.
struct ReplaceRow {
  const char* name;
  const char* before;   // the file at the path when it is read; null: none
  const char* between;  // what someone writes in place after the read; null: nothing
  bool expectReplaced;
  const char* after;    // the file's text afterwards
};

TEST_F(AtomicFileTest, ReplacesOnlyWhatWasRead) {
  // A change to other bytes of the same size and a truncation both count as changed, and so does a
  // file made at a path that was free when read.
  const ReplaceRow rows[] = {
      {"unchanged since the read", "old", nullptr, true, "new"},
      {"changed in place to other bytes of the same size", "old", "odd", false, "odd"},
      {"truncated since the read", "old", "", false, ""},
      {"free, and still free", nullptr, nullptr, true, "new"},
      {"free, but made meanwhile", nullptr, "theirs", false, "theirs"},
  };
  for (const ReplaceRow& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = dir_ / "config.json";
    // Each row starts without the file; removing a path that is not there is harmless.
    std::filesystem::remove(path);
    std::optional<FileSnapshot> seen;
    if (row.before) {
      std::ofstream(path, std::ios::binary) << row.before;
      auto read = FileSnapshot::read(path, 1024);
      ASSERT_TRUE(read.isOk()) << read.status().toString();
      EXPECT_EQ(read->bytes, row.before);
      seen = std::move(read).value();
    }
    if (row.between) std::ofstream(path, std::ios::binary | std::ios::trunc) << row.between;
    // Without a snapshot, null tells the call that the path was free when it was read.
    const auto replaced = replaceFileAtomically(path, "new", 0600, seen ? &*seen : nullptr);
    ASSERT_TRUE(replaced.isOk()) << replaced.status().toString();
    EXPECT_EQ(replaced.value(), row.expectReplaced);
    EXPECT_EQ(contentOf(path), row.after);
    EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"config.json"});  // no temporary file left
  }
}

// A writer that opened the file before it was replaced writes into the file that lost its name:
// the caller gets that file, so what was written there can still be read.
TEST_F(AtomicFileTest, TheReplacedFileIsHandedOutSoALateWriterIsNotLost) {
  const auto path = dir_ / "config.json";
  std::ofstream(path, std::ios::binary) << "old";
  auto seen = FileSnapshot::read(path, 1024);
  ASSERT_TRUE(seen.isOk()) << seen.status().toString();
  // This descriptor is opened before the replace, so it stays on the old file.
  const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  UniqueFd replacedFile;
  const auto replaced = replaceFileAtomically(path, "new", 0600, &seen.value(), &replacedFile);
  ASSERT_TRUE(replaced.isOk()) << replaced.status().toString();
  EXPECT_TRUE(replaced.value());
  // The write after the replace goes into the old file, not the one now at the path.
  ASSERT_EQ(::pwrite(writer, "late", 4, 0), 4);
  ::close(writer);
  ASSERT_TRUE(replacedFile.isValid());
  char bytes[8] = {};
  // The handed-out descriptor sees "late", 4 bytes, while the path holds "new"; the zeroed buffer
  // lets the bytes be compared as a string.
  EXPECT_EQ(::pread(replacedFile.get(), bytes, sizeof bytes, 0), 4);
  EXPECT_STREQ(bytes, "late");
  EXPECT_EQ(contentOf(path), "new");
  EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"config.json"});

  // Nothing replaced, nothing handed out.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "changed";
  UniqueFd none;
  // The file now holds "changed", which no longer matches the "old" snapshot, so nothing is
  // replaced and none stays empty.
  const auto refused = replaceFileAtomically(path, "newer", 0600, &seen.value(), &none);
  ASSERT_TRUE(refused.isOk());
  EXPECT_FALSE(refused.value());
  EXPECT_FALSE(none.isValid());
}

// A writer that opens the file right after the last check writes into the file that is then
// replaced: it is given its name back, with all the writer wrote, then and later.
TEST_F(AtomicFileTest, AFileWrittenBetweenTheCheckAndTheReplacingKeepsItsName) {
  const auto path = dir_ / "config.json";
  std::ofstream(path, std::ios::binary) << "old";
  auto seen = FileSnapshot::read(path, 1024);
  ASSERT_TRUE(seen.isOk()) << seen.status().toString();
  int writer = -1;
  // The hook runs after the check has passed; it truncates the file through its name and writes
  // "their", so the checked file changes before it could be replaced.
  internal::setAfterCheckForTesting([&] {
    writer = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_EQ(::write(writer, "their", 5), 5);
  });
  const auto replaced = replaceFileAtomically(path, "new", 0600, &seen.value());
  // The hook is cleared so that no later call runs it.
  internal::setAfterCheckForTesting({});
  ASSERT_GE(writer, 0);
  // This write comes after the call has returned and lands in the same file, so it ends up holding
  // "theirs".
  ASSERT_EQ(::write(writer, "s", 1), 1);
  struct stat st {};
  ASSERT_EQ(::fstat(writer, &st), 0);
  ::close(writer);
  ASSERT_TRUE(replaced.isOk()) << replaced.status().toString();
  EXPECT_FALSE(replaced.value());
  // A link count of 1 shows the writer's file has a name again; the path holds its text and the
  // call reports that nothing was replaced.
  EXPECT_EQ(st.st_nlink, 1u) << "the writer's file lost its name";
  EXPECT_EQ(contentOf(path), "theirs");
  EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"config.json"});
}

}  // namespace
}  // namespace quorvel
