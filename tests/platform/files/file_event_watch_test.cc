/*
 * Tests FileEventWatch, opened on a path or a descriptor, whose descriptor becomes readable when
 * events are waiting. takeEvents() collects those events into FileEvents flags: written, deleted,
 * renamed and closed. The tests write, close, delete and rename the file, or replace a link, then
 * wait through next() and compare the flags.
 */
#include "platform/files/file_event_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/write_file.h"

namespace quorvel {
namespace {

// Waits (generously) for the watch to become readable, then takes what is waiting.
FileEvents next(FileEventWatch& watch) {
  // poll waits up to 10s; a timeout returns 0, which fails the expectation, and takeEvents() is
  // still called.
  struct pollfd p {watch.descriptor(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 10'000), 1);
  return watch.takeEvents();
}

class FileEventWatchTest : public ::testing::Test {
 protected:
  // The file is written first because a missing file cannot be watched.
  FileEventWatch watchFile() {
    test::writeFile(file_, "{}");
    auto watch = FileEventWatch::open(file_);
    EXPECT_TRUE(watch.isOk()) << watch.status().toString();
    return std::move(watch).value();
  }
  test::TempDir dir_;
  std::filesystem::path file_ = dir_ / "config.json";
};

TEST_F(FileEventWatchTest, AWriteInPlaceIsAWrite) {
  auto watch = watchFile();
  test::writeFile(file_, R"({"hud": false})");
  const FileEvents events = next(watch);
  EXPECT_TRUE(events.written);
  EXPECT_FALSE(events.deleted);
  EXPECT_FALSE(events.renamed);
}

// A writer that still holds the file open may write more; its close says it is done.
TEST_F(FileEventWatchTest, AWriterClosingTheFileIsSeenApartFromItsWrites) {
  auto watch = watchFile();
  std::FILE* writer = std::fopen(file_.c_str(), "w");
  ASSERT_NE(writer, nullptr);
  ASSERT_GE(std::fputs("{\"hud\"", writer), 0);
  ASSERT_EQ(std::fflush(writer), 0);
  // fflush puts the bytes into the file while it is still open, so the write is reported before
  // fclose and the close arrives as a separate batch.
  EXPECT_EQ(next(watch), (FileEvents{.written = true}));
  std::fclose(writer);
  EXPECT_TRUE(next(watch).closed);
}

// A file that lost its name, watched through a descriptor: a writer that still holds it is seen
// writing and closing, and nothing done at the old name is reported.
TEST_F(FileEventWatchTest, AFileWithoutANameIsWatchedThroughItsDescriptor) {
  test::writeFile(file_, "{}");
  // held keeps the file open after its name is removed, and the watch is then opened on that
  // descriptor.
  const int held = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  std::FILE* writer = std::fopen(file_.c_str(), "r+");
  ASSERT_NE(writer, nullptr);
  std::filesystem::remove(file_);
  auto watch = FileEventWatch::open(held);
  ASSERT_TRUE(watch.isOk()) << watch.status().toString();
  // A new file at the old name is not reported; only the late write through writer is.
  test::writeFile(file_, "{\"new\": 1}");
  ASSERT_GE(std::fputs("{\"late\"", writer), 0);
  ASSERT_EQ(std::fflush(writer), 0);
  EXPECT_EQ(next(*watch), (FileEvents{.written = true}));
  std::fclose(writer);
  // The close arrives together with a written flag.
  EXPECT_EQ(next(*watch), (FileEvents{.written = true, .closed = true}));
  ::close(held);
}

TEST_F(FileEventWatchTest, DeletingIsADelete) {
  auto watch = watchFile();
  std::filesystem::remove(file_);
  EXPECT_TRUE(next(watch).deleted);
}

TEST_F(FileEventWatchTest, ARenameOverTheFileIsADeleteOfTheOldFile) {
  auto watch = watchFile();
  test::writeFile(dir_ / "new.json", "{}");
  // Renaming onto the name takes that name from the watched file, and this is reported as a
  // delete.
  std::filesystem::rename(dir_ / "new.json", file_);
  EXPECT_TRUE(next(watch).deleted);
}

TEST_F(FileEventWatchTest, MovingTheFileAwayIsARename) {
  auto watch = watchFile();
  // Moving the file to another name keeps it, so this is reported as a rename and not a delete.
  std::filesystem::rename(file_, dir_ / "config.json~");
  const FileEvents events = next(watch);
  EXPECT_TRUE(events.renamed);
  EXPECT_FALSE(events.deleted);
}

TEST_F(FileEventWatchTest, NothingWaitingIsNoEvent) {
  auto watch = watchFile();
  // With nothing waiting, takeEvents() returns no flags.
  EXPECT_FALSE(watch.takeEvents().any());
}

TEST_F(FileEventWatchTest, AMissingFileCannotBeWatched) {
  // The failure has the code notFound.
  EXPECT_EQ(FileEventWatch::open(dir_ / "missing.json").status().code(), StatusCode::notFound);
}

// The watch is on the link's target; what happens to the name itself is seen as well.
TEST_F(FileEventWatchTest, WhatIsPutInTheFilesPlaceIsSeen) {
  // One scenario: what is done to the link's name, and the flags expected from the watch opened
  // through it.
  struct Row {
    const char* name;
    std::function<void()> replace;
    FileEvents expected;
  };
  const auto target = dir_ / "elsewhere.json";
  const Row rows[] = {
      {"a file where the link stood",
       [&] {
         // Replacing the link with a regular file at the same name is expected to set every flag.
         std::filesystem::remove(file_);
         test::writeFile(file_, "{}");
       },
       {.written = true, .deleted = true, .renamed = true, .closed = true}},
      {"a link moved over the link", [&] {
         // The new link is made under another name and then renamed over the watched link.
         std::filesystem::create_symlink(target, dir_ / "new-link");
         std::filesystem::rename(dir_ / "new-link", file_);
       },
       {.written = false, .deleted = false, .renamed = true}},
      {"the link removed", [&] { std::filesystem::remove(file_); }, {.written = false, .deleted = true, .renamed = false}},
  };
  // Each row starts again: file_ is a link to target holding "{}", and the watch is opened through
  // the link.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(file_);
    test::writeFile(target, "{}");
    std::filesystem::create_symlink(target, file_);
    auto watch = FileEventWatch::open(file_);
    ASSERT_TRUE(watch.isOk()) << watch.status().toString();
    row.replace();
    EXPECT_EQ(next(watch.value()), row.expected);
  }
}

}  // namespace
}  // namespace quorvel
