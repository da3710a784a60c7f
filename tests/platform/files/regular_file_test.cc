/*
 * Tests readRegularFile and openRegularFile against real files in a per-test temporary directory
 * and against system paths under /proc and /dev. The fixture's write helper creates the files, and
 * quoted formats a path the way the expected error messages quote it. The cases cover the size cap
 * at and over its limit, files that report size zero, missing paths, non-regular file types,
 * symbolic links under both policies, and the flags of the returned descriptor.
 */
#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvel {
namespace {

class RegularFileTest : public ::testing::Test {
 protected:
  // Writes in binary mode so that embedded NUL bytes reach the file unchanged.
  std::filesystem::path write(const std::string& name, const std::string& content) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string quoted(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

  test::TempDir dir_;
};

TEST_F(RegularFileTest, ReadsWholeFileUpToAndAtTheCap) {
  const std::string content(10000, 'x');
  // The content is 10000 'x' plus a 4-byte tail that starts with NUL, 10004 bytes in all; the cap
  // is exactly that size, so a file at the cap must be read, and the NUL shows the result is not
  // cut at a C-string end.
  const auto path = write("a.txt", content + std::string("\0end", 4));
  const Result<std::string> read = readRegularFile(path, 10004);
  ASSERT_TRUE(read.isOk()) << read.status().toString();
  EXPECT_EQ(*read, content + std::string("\0end", 4));
}

TEST_F(RegularFileTest, ReadsEmptyFile) {
  // A cap of zero still admits a file with no bytes.
  const Result<std::string> read = readRegularFile(write("empty", ""), 0);
  ASSERT_TRUE(read.isOk()) << read.status().toString();
  EXPECT_EQ(*read, "");
}

TEST_F(RegularFileTest, RefusesFileOverTheCap) {
  // The file is one byte over the cap of 100, which must give resourceExhausted rather than a
  // truncated read.
  const auto path = write("big", std::string(101, 'y'));
  const Result<std::string> read = readRegularFile(path, 100);
  EXPECT_EQ(read.status(), Status(StatusCode::resourceExhausted, quoted(path) + " is larger than 100 bytes"));
}

TEST(RegularFileProcTest, ReadsFilesThatReportSizeZero) {
  // Files under /proc report a size of zero, so the reader cannot size its read from the metadata
  // and must read until end of file; the cap here is 1 MiB.
  const Result<std::string> read = readRegularFile("/proc/self/status", 1 << 20);
  ASSERT_TRUE(read.isOk()) << read.status().toString();
  EXPECT_NE(read->find("VmRSS:"), std::string::npos);
}

TEST(RegularFileProcTest, CapAppliesToFilesThatReportSizeZero) {
  // The cap of 10 must still be enforced by counting the bytes actually read, since the reported
  // size of zero passes any size check.
  const Result<std::string> read = readRegularFile("/proc/self/status", 10);
  EXPECT_EQ(read.status(), Status(StatusCode::resourceExhausted, "\"/proc/self/status\" is larger than 10 bytes"));
}

TEST_F(RegularFileTest, MissingFileIsNotFound) {
  const auto path = dir_ / "missing";
  EXPECT_EQ(readRegularFile(path, 10).status(),
            Status(StatusCode::notFound, "could not open " + quoted(path) + ": No such file or directory"));
}

TEST_F(RegularFileTest, DirectoryIsRefused) {
  EXPECT_EQ(readRegularFile(dir_.path(), 10).status(),
            Status(StatusCode::failedPrecondition, quoted(dir_.path()) + " is not a regular file (directory)"));
}

TEST_F(RegularFileTest, FifoIsRefusedWithoutBlocking) {
  const auto path = dir_ / "fifo";
  // Opening a FIFO with no writer for blocking reads waits for a writer, so this test hangs if the
  // type is not checked before a blocking open.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(readRegularFile(path, 10).status(),
            Status(StatusCode::failedPrecondition, quoted(path) + " is not a regular file (FIFO)"));
}

TEST_F(RegularFileTest, DeviceIsRefused) {
  EXPECT_EQ(readRegularFile("/dev/zero", 10).status(),
            Status(StatusCode::failedPrecondition, "\"/dev/zero\" is not a regular file (character device)"));
}

TEST_F(RegularFileTest, SymlinkIsRefusedUnlessAllowed) {
  const auto target = write("target", "linked");
  const auto link = dir_ / "link";
  std::filesystem::create_symlink(target, link);
  // By default a symbolic link is refused even though its target is a regular file.
  EXPECT_EQ(readRegularFile(link, 100).status(),
            Status(StatusCode::failedPrecondition, quoted(link) + " is a symbolic link"));
  const Result<std::string> followed = readRegularFile(link, 100, SymlinkPolicy::follow);
  ASSERT_TRUE(followed.isOk()) << followed.status().toString();
  EXPECT_EQ(*followed, "linked");
}

TEST_F(RegularFileTest, FollowedSymlinkToFifoIsStillRefused) {
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto link = dir_ / "link";
  std::filesystem::create_symlink(fifo, link);
  // Following the link still checks the target's type, but the error names the link path that was
  // passed in.
  EXPECT_EQ(readRegularFile(link, 10, SymlinkPolicy::follow).status(),
            Status(StatusCode::failedPrecondition, quoted(link) + " is not a regular file (FIFO)"));
}

TEST_F(RegularFileTest, OpenedDescriptorIsBlockingAndCloseOnExec) {
  const Result<UniqueFd> fd = openRegularFile(write("f", "x"));
  ASSERT_TRUE(fd.isOk()) << fd.status().toString();
  // The descriptor must have O_NONBLOCK clear and FD_CLOEXEC set.
  EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC, 0);
}

}  // namespace
}  // namespace quorvel
