/*
 * Tests ConfigStore, which loads config.json into an observable QuorvelConfig and a list of
 * warnings, watches the file and writes updates back. FakeFileWatcher's fire calls stand in for
 * file events, and ManualScheduler's advance runs the store's timed follow-ups: watch retries,
 * settle waits and putting back a deleted file. The fixture counts notifications from both
 * observables and keeps the "config" log lines. The tests pin which file states are adopted, kept
 * as before or only reported, and that the store's own writes are not adopted twice. Files it
 * cannot read, or would have to grow past maxFileBytes, are left alone. Broken files are copied
 * aside before being overwritten, and edits by writers holding the file open are merged.
 */
#include "app/state/config_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/support/manual_scheduler.h"
#include "platform/files/regular_file.h"
#include "platform/log/logger.h"
#include "support/temp_dir.h"
#include "support/write_file.h"
#include "fake_file_watcher.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

// Exact texts the store reports; the table expects them both as warnings and as log lines prefixed
// "config: ".
constexpr const char* kUsingDefaults = "config.json is not a JSON object; using the defaults";
constexpr const char* kHudWarning = "hud: expected true or false; using true";

// Kinds of content place() puts at the path: fifo and folder are not regular files, overCap is
// larger than the cap, own is whatever the store wrote earlier and same is adoptedText again.
enum class Bytes { missing, valid, badValue, empty, array, brokenJson, nonUtf8, fifo, folder, overCap, own, same };
enum class Prior {
  pristine,  // the file holds the row's bytes at start(); nothing adopted or written before
  adopted,   // a hand-made file {"hud": false, "extra": 1} was loaded; the store never wrote
  written,   // first launch: the store wrote the defaults and adopted them
};

class ConfigStoreTest : public ::testing::Test {
 protected:
  ConfigStoreTest() {
    Logger::setSinkForTesting([this](const LogRecord& r) {
      if (r.category == "config") logs_.push_back(r.message);
    });
  }
  ~ConfigStoreTest() override { Logger::setSinkForTesting({}); }

  // Subscribing before start() counts the notifications start() itself sends; the members keep
  // both subscriptions alive.
  void startStore() {
    store_ = std::make_unique<ConfigStore>(path_, scheduler_, watcher_);
    configSub_ = store_->config().subscribe([this](const QuorvelConfig&) { ++configNotified_; });
    warningsSub_ = store_->warnings().subscribe([this](const Strings&) { ++warningsNotified_; });
    store_->start();
  }
  void resetCounts() {
    configNotified_ = 0;
    warningsNotified_ = 0;
    logs_.clear();
  }
  std::string fileText() const {
    // Read with a 1 << 22 = 4,194,304 byte limit; an unreadable file gives a placeholder, so
    // comparisons fail visibly instead of throwing.
    auto text = readRegularFile(path_, 1 << 22);
    return text.isOk() ? text.value() : "<unreadable>";
  }
  void place(Bytes bytes) {
    // Clears whatever the last row left at the path, including a folder or FIFO; missing then
    // leaves nothing there.
    std::filesystem::remove_all(path_);
    switch (bytes) {
      case Bytes::missing: break;
      case Bytes::valid: test::writeFile(path_, R"({"hud": false, "sounds": true, "extra": 2})"); break;
      case Bytes::badValue: test::writeFile(path_, R"({"hud": "no"})"); break;
      case Bytes::empty: test::writeFile(path_, ""); break;
      case Bytes::array: test::writeFile(path_, "[1]"); break;
      case Bytes::brokenJson: test::writeFile(path_, R"({"hud": fal)"); break;
      case Bytes::nonUtf8: test::writeFile(path_, "{\"extra\": \"\xff\xfe\"}"); break;
      case Bytes::fifo:
        std::filesystem::create_directories(path_.parent_path());
        // ASSERT in a void helper returns only from place(), not from the test.
        ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        break;
      case Bytes::folder: std::filesystem::create_directories(path_); break;
      case Bytes::overCap:
        // The wrapping {"extra": " and "} add 11 + 2 = 13 bytes, so the file is maxFileBytes + 13
        // bytes, as the unreadable-file test checks.
        test::writeFile(path_, "{\"extra\": \"" + std::string(ConfigStore::maxFileBytes, 'x') + "\"}");
        break;
      case Bytes::own: test::writeFile(path_, ownBytes_); break;
      case Bytes::same: test::writeFile(path_, adoptedText); break;
    }
  }

  static constexpr const char* adoptedText = R"({"hud": false, "extra": 1})";

  test::TempDir dir_;
  std::filesystem::path path_ = dir_ / "quorvel/config.json";
  ManualScheduler scheduler_;
  test::FakeFileWatcher watcher_;
  std::unique_ptr<ConfigStore> store_;
  Observable<QuorvelConfig>::Subscription configSub_;
  Observable<Strings>::Subscription warningsSub_;
  int configNotified_ = 0;
  int warningsNotified_ = 0;
  Strings logs_;
  // What the file held right after start(), so Bytes::own can put it back byte for byte.
  std::string ownBytes_;
};

struct ReloadRow {
  const char* name;
  Prior prior;
  Bytes bytes;
  bool hud;
  bool sounds;
  Strings warnings;
  int configNotified;
  int warningsNotified;
  Strings logs;  // a line ending in "*" matches by prefix
};

TEST_F(ConfigStoreTest, ReloadDecisionTable) {
  const std::string keeping = ConfigStore::keepingPreviousWarning;
  const Strings none;
  // With nothing adopted yet, a bad file falls back to the defaults with a warning. After an
  // adoption, bytes that do not parse keep the previous settings with the keeping warning. A bad
  // value is still an object, so it is adopted with that key defaulted. Unreadable files only log,
  // and a deleted file changes nothing.
  const ReloadRow rows[] = {
      {"first launch", Prior::pristine, Bytes::missing, true, false, {}, 0, 1, {}},
      {"pristine valid", Prior::pristine, Bytes::valid, false, true, {}, 1, 1, {}},
      {"pristine bad value", Prior::pristine, Bytes::badValue, true, false, {kHudWarning}, 0, 1,
       {std::string("config: ") + kHudWarning}},
      {"pristine empty", Prior::pristine, Bytes::empty, true, false, {kUsingDefaults}, 0, 1,
       {std::string("config: ") + kUsingDefaults}},
      {"pristine array", Prior::pristine, Bytes::array, true, false, {kUsingDefaults}, 0, 1,
       {std::string("config: ") + kUsingDefaults}},
      {"pristine not UTF-8", Prior::pristine, Bytes::nonUtf8, true, false, {kUsingDefaults}, 0, 1,
       {std::string("config: ") + kUsingDefaults}},
      {"pristine FIFO", Prior::pristine, Bytes::fifo, true, false, {}, 0, 0, {"config.json cannot be read: *"}},
      {"pristine folder", Prior::pristine, Bytes::folder, true, false, {}, 0, 0, {"config.json cannot be read: *"}},
      {"pristine over the cap", Prior::pristine, Bytes::overCap, true, false, {}, 0, 0,
       {"config.json cannot be read: *"}},
      {"adopted then broken", Prior::adopted, Bytes::brokenJson, false, false, {keeping}, 0, 1,
       {"config.json is not valid JSON; keeping the previous settings"}},
      {"adopted then empty", Prior::adopted, Bytes::empty, false, false, {keeping}, 0, 1,
       {"config.json is not valid JSON; keeping the previous settings"}},
      {"adopted then bad value falls to the default", Prior::adopted, Bytes::badValue, true, false, {kHudWarning}, 1,
       1, {std::string("config: ") + kHudWarning}},
      {"adopted then the same bytes", Prior::adopted, Bytes::same, false, false, {}, 0, 1, {}},
      {"adopted then deleted", Prior::adopted, Bytes::missing, false, false, {}, 0, 0, {}},
      {"adopted then a FIFO", Prior::adopted, Bytes::fifo, false, false, {}, 0, 0, {"config.json cannot be read: *"}},
      {"written then its own bytes", Prior::written, Bytes::own, true, false, {}, 0, 0, {}},
      {"written then a hand edit", Prior::written, Bytes::valid, false, true, {}, 1, 1, {}},
      {"written then an array", Prior::written, Bytes::array, true, false, {keeping}, 0, 1,
       {"config.json is not valid JSON; keeping the previous settings"}},
  };
  for (const ReloadRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts with no folder, and store_.reset() drops the previous row's store before a
    // new one is made.
    std::filesystem::remove_all(dir_ / "quorvel");
    store_.reset();
    resetCounts();
    switch (row.prior) {
      case Prior::pristine:
        place(row.bytes);
        startStore();
        break;
      case Prior::adopted:
      case Prior::written:
        // Written rows start with no file, so start() writes the defaults as a first launch does.
        if (row.prior == Prior::adopted) test::writeFile(path_, adoptedText);
        startStore();
        // Taken after start(), so Bytes::own holds either the defaults the store wrote or the
        // hand-made file it adopted.
        ownBytes_ = fileText();
        // Reset after start(), so only the reload's own notifications and log lines are counted.
        resetCounts();
        place(row.bytes);
        watcher_.fire({.written = true, .closed = true});
        break;
    }
    EXPECT_EQ(store_->config().get().hud, row.hud);
    EXPECT_EQ(store_->config().get().sounds, row.sounds);
    EXPECT_EQ(store_->warnings().get(), row.warnings);
    EXPECT_EQ(configNotified_, row.configNotified);
    EXPECT_EQ(warningsNotified_, row.warningsNotified);
    ASSERT_EQ(logs_.size(), row.logs.size()) << ::testing::PrintToString(logs_);
    for (std::size_t i = 0; i < logs_.size(); ++i) {
      const std::string& want = row.logs[i];
      // Read errors end in a system message, so those rows match the prefix before the star.
      if (want.ends_with('*')) {
        EXPECT_TRUE(logs_[i].starts_with(want.substr(0, want.size() - 1))) << logs_[i];
      } else {
        EXPECT_EQ(logs_[i], want);
      }
    }
  }
}

TEST_F(ConfigStoreTest, FirstLaunchWritesTheTwentyKeysAndWatchesTheFile) {
  startStore();
  auto parsed = QuorvelConfig::parse(fileText());
  EXPECT_TRUE(parsed.isObject);
  // Twenty keys, one per setting the carried-fields test sets, with no unknown keys because there
  // was no file to keep them from.
  EXPECT_EQ(parsed.raw.size(), 20u);
  EXPECT_TRUE(watcher_.watching());
  EXPECT_EQ(watcher_.lastPath, path_);
  struct stat st {};
  ASSERT_EQ(::stat(path_.parent_path().c_str(), &st), 0);
  // The store creates the folder with owner-only 0700 access.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ConfigStoreTest, UpdateWritesOverTheKeptKeysAndItsOwnEventIsNotAdoptedAgain) {
  // An unknown key with a nested value, which the update must write back unchanged.
  test::writeFile(path_, R"({"extra": {"nested": [1, 2]}, "hud": true})");
  startStore();
  resetCounts();
  store_->update([](QuorvelConfig& c) { c.sounds = true; });
  EXPECT_EQ(configNotified_, 1);
  const auto parsed = QuorvelConfig::parse(fileText());
  EXPECT_TRUE(parsed.config.sounds);
  ASSERT_TRUE(parsed.raw.contains("extra"));
  EXPECT_THAT(fileText(), HasSubstr("\"nested\""));
  // The written event is the store's own write and the deleted event comes after it; neither leads
  // to a second publish or a warning.
  watcher_.fire({.written = true, .closed = true});
  watcher_.fire({.deleted = true});
  EXPECT_EQ(warningsNotified_, 0);
  EXPECT_EQ(configNotified_, 1);
}

TEST_F(ConfigStoreTest, AnUpdateThatChangesNothingNeitherPublishesNorWrites) {
  startStore();
  std::filesystem::remove(path_);
  resetCounts();
  // hud is already true, so nothing changes: no publish, and the removed file is not written
  // again.
  store_->update([](QuorvelConfig& c) { c.hud = true; });
  EXPECT_EQ(configNotified_, 0);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(ConfigStoreTest, ADeletedFileIsPutBackWithTheCurrentSettingsAndWatchedAgain) {
  test::writeFile(path_, R"({"hud": false, "extra": 1})");
  startStore();
  std::filesystem::remove(path_);
  const int opens = watcher_.opens;
  watcher_.fire({.deleted = true});
  // The deleted event does not put the file back at once; that waits for followUpSeconds.
  EXPECT_FALSE(std::filesystem::exists(path_));
  scheduler_.advance(ConfigStore::followUpSeconds);
  const auto parsed = QuorvelConfig::parse(fileText());
  EXPECT_FALSE(parsed.config.hud);
  // The file is put back with the current settings and the unknown key from the last file, and the
  // watch is opened once more.
  EXPECT_TRUE(parsed.raw.contains("extra"));
  EXPECT_EQ(watcher_.opens, opens + 1);
}

TEST_F(ConfigStoreTest, ARenameOverIsAdoptedAtOnceAndTheWatchMovesLater) {
  test::writeFile(path_, R"({"hud": false})");
  startStore();
  test::writeFile(dir_ / "quorvel/new.json", R"({"hud": true, "sounds": true})");
  std::filesystem::rename(dir_ / "quorvel/new.json", path_);
  const int opens = watcher_.opens;
  watcher_.fire({.deleted = true});
  // The path already holds the renamed file, so the deleted event reads it at once, but the watch
  // is only moved after the follow-up.
  EXPECT_TRUE(store_->config().get().sounds);
  EXPECT_EQ(watcher_.opens, opens);
  scheduler_.advance(ConfigStore::followUpSeconds);
  EXPECT_EQ(watcher_.opens, opens + 1);
}

TEST_F(ConfigStoreTest, AFileThatCannotBeWatchedIsRetriedEveryTwoSecondsAndReadOnceWatched) {
  watcher_.failing = true;
  startStore();
  // Each failed open is retried: 1 at start, 3 more after three retry periods (4), and one that
  // succeeds (5).
  EXPECT_EQ(watcher_.opens, 1);
  test::writeFile(path_, R"({"hud": false})");
  scheduler_.advance(3 * ConfigStore::watchRetrySeconds);
  EXPECT_EQ(watcher_.opens, 4);
  watcher_.failing = false;
  scheduler_.advance(ConfigStore::watchRetrySeconds);
  EXPECT_EQ(watcher_.opens, 5);
  EXPECT_TRUE(watcher_.watching());
  // Edits while it was not watched sent no event; the file is read as the watch comes back.
  EXPECT_FALSE(store_->config().get().hud);
  scheduler_.advance(10 * ConfigStore::watchRetrySeconds);
  EXPECT_EQ(watcher_.opens, 5);
  // Once a watch holds, retries stop and no timer is left pending.
  EXPECT_EQ(scheduler_.pendingCount(), 0u);
}

TEST_F(ConfigStoreTest, AFileWhereTheFolderShouldBeIsLoggedAndRetried) {
  test::writeFile(dir_ / "quorvel", "not a folder");
  // The folder path holds a plain file, so writing the defaults fails and is logged with that
  // path.
  watcher_.failing = true;  // nothing can be opened below a file
  startStore();
  ASSERT_FALSE(logs_.empty());
  EXPECT_THAT(logs_.front(), HasSubstr("cannot write config: "));
  EXPECT_THAT(logs_.front(), HasSubstr("quorvel"));
  scheduler_.advance(2 * ConfigStore::watchRetrySeconds);
  // Retries go on: 1 open at start and 2 more after two periods.
  EXPECT_EQ(watcher_.opens, 3);
}

TEST_F(ConfigStoreTest, AWriteThatFailsKeepsTheNewValueInMemoryAndTheOldFile) {
  // The longest name a folder takes leaves no room for the temporary file beside it.
  path_ = dir_ / "quorvel" / (std::string(250, 'c') + ".json");
  test::writeFile(path_, R"({"hud": false})");
  startStore();
  resetCounts();
  store_->update([](QuorvelConfig& c) { c.sounds = true; });
  EXPECT_TRUE(store_->config().get().sounds);
  // The in-memory value keeps the change while the file keeps its old bytes, with one log line.
  EXPECT_EQ(fileText(), R"({"hud": false})");
  ASSERT_EQ(logs_.size(), 1u);
  EXPECT_THAT(logs_[0], HasSubstr("cannot write config: "));
}

TEST_F(ConfigStoreTest, AReadOnlyFolderIsLoggedAndTheFileStays) {
  // Root ignores permission bits, so the folder could still be written to.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  test::writeFile(path_, R"({"hud": false})");
  startStore();
  // 0500 gives read and search but no write, so no file can be created in the folder.
  ASSERT_EQ(::chmod(path_.parent_path().c_str(), 0500), 0);
  resetCounts();
  store_->update([](QuorvelConfig& c) { c.sounds = true; });
  ::chmod(path_.parent_path().c_str(), 0700);
  EXPECT_TRUE(store_->config().get().sounds);
  EXPECT_EQ(fileText(), R"({"hud": false})");
  ASSERT_EQ(logs_.size(), 1u);
  EXPECT_THAT(logs_[0], HasSubstr("cannot write config: "));
}

TEST_F(ConfigStoreTest, AnUnreadableFileIsNeverOverwritten) {
  place(Bytes::overCap);
  startStore();
  resetCounts();
  store_->update([](QuorvelConfig& c) { c.sounds = true; });
  EXPECT_TRUE(store_->config().get().sounds);
  // The update is kept in memory only; the file keeps its maxFileBytes + 13 bytes, and the log
  // says it was left alone.
  EXPECT_EQ(std::filesystem::file_size(path_), ConfigStore::maxFileBytes + 13);
  ASSERT_EQ(logs_.size(), 1u);
  EXPECT_THAT(logs_[0], HasSubstr("cannot write config: "));
  EXPECT_THAT(logs_[0], HasSubstr("the file is left as it is"));
}

// A file the store reads is never written back larger than the store reads: compact where the
// pretty layout would not fit, left as the user wrote it (and said so) where nothing fits.
TEST_F(ConfigStoreTest, AFileNearTheCapIsNeverWrittenOverIt) {
  const std::size_t cap = ConfigStore::maxFileBytes;
  // Every known key already in the file, in one line, and a long note filling it to the cap.
  const auto known = [](std::size_t size) {
    // Every known setting already has a key, so an update changes values and adds no key.
    std::string text = R"({"autoSpace":true,"doubleTapSeconds":0.35,"handsFree":true,"handsFreeMaxSeconds":1200,)"
                       R"("handsFreeSingleTap":false,"hotkey":"rightCommand","hud":true,"insertMode":"type",)"
                       R"("keepLastTranscriptMinutes":5,"liveText":true,"liveTextAfterSeconds":0,)"
                       R"("lowLatencyMic":false,"maxSeconds":300,"microphone":"builtIn","minHoldSeconds":0.25,)"
                       R"("pasteModeApps":[],"smartSpacing":false,"sounds":false,"tailSeconds":0.3,"version":1,)";
    text += R"("note":")";
    // Pads with 'x' up to size minus the two closing bytes, then adds "}, so the text is exactly
    // size bytes.
    text += std::string(size - text.size() - 2, 'x') + "\"}";
    return text;
  };
  const auto manyKeys = [] {
    std::string text = "{";
    // Starting at 10,000,000 gives every key eight digits: "key-NNNNNNNN":1, is 17 bytes, so
    // 60,000 keys plus the opening brace make 1,020,001 bytes, with the last comma turned into the
    // closing brace.
    for (int i = 0; i < 60'000; ++i) text += "\"key-" + std::to_string(10'000'000 + i) + "\":1,";
    text.back() = '}';
    return text;
  };
  struct Row {
    const char* name;
    std::string file;
    bool written;
  };
  const Row rows[] = {
      {"one long string", known(cap - 8), true},
      {"60,000 keys", manyKeys(), true},
      {"too large with the settings added", "{\"note\":\"" + std::string(cap - 12, 'x') + "\"}", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(dir_ / "quorvel");
    store_.reset();
    ASSERT_LE(row.file.size(), cap);
    test::writeFile(path_, row.file);
    startStore();
    resetCounts();
    store_->update([](QuorvelConfig& c) { c.sounds = true; });
    EXPECT_TRUE(store_->config().get().sounds);
    const std::string now = fileText();
    EXPECT_LE(now.size(), cap);
    const auto parsed = QuorvelConfig::parse(now);
    EXPECT_EQ(parsed.config.sounds, row.written);
    if (row.written) {
      // Every key of the original other than sounds must come back with the same value.
      for (const auto& [key, value] : QuorvelConfig::parse(row.file).raw) {
        EXPECT_TRUE(key == "sounds" || (parsed.raw.contains(key) && parsed.raw.at(key) == value)) << key;
      }
      EXPECT_TRUE(logs_.empty()) << ::testing::PrintToString(logs_);
    } else {
      EXPECT_EQ(now, row.file);
      EXPECT_THAT(store_->warnings().get(), ElementsAre(ConfigStore::tooLargeNote));
      ASSERT_EQ(logs_.size(), 1u);
      EXPECT_THAT(logs_[0], HasSubstr("cannot write config: "));
    }
    // The store reads what it wrote, and writes it again.
    watcher_.fire({.written = true, .closed = true});
    EXPECT_THAT(logs_, ::testing::Not(::testing::Contains(HasSubstr("cannot be read"))));
    store_->update([](QuorvelConfig& c) { c.hud = false; });
    // Written rows now hold hud false; the too-large file was never touched and has no hud key, so
    // it parses to the default true.
    EXPECT_EQ(QuorvelConfig::parse(fileText()).config.hud, !row.written);
  }
}

// A file that did not parse as a JSON object is kept as config.json.invalid before the first
// overwrite.
TEST_F(ConfigStoreTest, AnEmptyFileAtLaunchIsKeptBeforeTheFirstUpdate) {
  place(Bytes::empty);
  startStore();
  resetCounts();
  store_->update([](QuorvelConfig& c) { c.hud = false; });
  // The empty file that failed to parse is copied to config.json.invalid before the first write
  // replaces it.
  EXPECT_EQ(readRegularFile(dir_ / "quorvel/config.json.invalid", 1024).value(), "");
  EXPECT_FALSE(QuorvelConfig::parse(fileText()).config.hud);
  const std::string kept = ConfigStore::keptCopyNote(false, "config.json.invalid");
  // The kept-copy note joins the using-defaults warning and is the only line logged.
  EXPECT_THAT(store_->warnings().get(), ElementsAre(kUsingDefaults, kept));
  EXPECT_THAT(logs_, ElementsAre(kept));
  // The store's own write is adopted (nothing was adopted before) and the note stays...
  watcher_.fire({.written = true, .closed = true});
  EXPECT_THAT(store_->warnings().get(), ElementsAre(kept));
  // ...until someone else edits the file.
  test::writeFile(path_, R"({"hud": true})");
  watcher_.fire({.written = true, .closed = true});
  EXPECT_TRUE(store_->warnings().get().empty());
  // Later writes keep nothing more.
  store_->update([](QuorvelConfig& c) { c.hud = false; });
  // Still empty: the copy is made only for the broken file, not for later writes.
  EXPECT_EQ(readRegularFile(dir_ / "quorvel/config.json.invalid", 1024).value(), "");
}

TEST_F(ConfigStoreTest, ALaterBrokenEditIsKeptBesideTheEarlierCopy) {
  test::writeFile(path_, R"({"hud": true})");
  startStore();
  const auto breakAndUpdate = [&](const std::string& bytes, bool sounds, const std::string& copy) {
    test::writeFile(path_, bytes);
    watcher_.fire({.written = true, .closed = true});
    store_->update([&](QuorvelConfig& c) { c.sounds = sounds; });
    // Each broken edit is copied before the update writes over it; different broken bytes take the
    // next numbered name.
    EXPECT_EQ(readRegularFile(dir_ / "quorvel" / copy, 1024).value(), bytes);
    EXPECT_EQ(QuorvelConfig::parse(fileText()).config.sounds, sounds);
    EXPECT_THAT(store_->warnings().get(), ::testing::Contains(ConfigStore::keptCopyNote(false, copy)));
  };
  breakAndUpdate("{broken", true, "config.json.invalid");
  breakAndUpdate("[2]", false, "config.json.invalid.1");
  EXPECT_EQ(readRegularFile(dir_ / "quorvel/config.json.invalid", 1024).value(), "{broken");
  // The same broken bytes again are already kept.
  breakAndUpdate("{broken", true, "config.json.invalid");
  // Bytes equal to a copy already kept reuse that copy, so no third name is taken.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "quorvel/config.json.invalid.2"));
}

TEST_F(ConfigStoreTest, AFailedCopyLeavesConfigJsonUntouched) {
  test::writeFile(path_, R"({"hud": true})");
  startStore();
  test::writeFile(path_, "{broken");
  watcher_.fire({.written = true, .closed = true});
  // Every name a copy may take holds something else.
  for (int i = 0; i < ConfigStore::maxKeptCopies; ++i) {
    const std::string suffix = i == 0 ? "" : "." + std::to_string(i);
    // Non-empty folders occupy each of the maxKeptCopies names, so no copy can be made.
    std::filesystem::create_directories(dir_ / ("quorvel/config.json.invalid" + suffix + "/occupied"));
  }
  resetCounts();
  store_->update([](QuorvelConfig& c) { c.sounds = true; });
  // With no copy made, config.json keeps its broken bytes, while the change lives in memory and
  // the log names the copy.
  EXPECT_EQ(fileText(), "{broken");
  EXPECT_TRUE(store_->config().get().sounds);
  ASSERT_EQ(logs_.size(), 1u);
  EXPECT_THAT(logs_[0], HasSubstr("cannot write config: "));
  EXPECT_THAT(logs_[0], HasSubstr("config.json.invalid"));
  // Once the copy can be made, the next write goes through.
  std::filesystem::remove_all(dir_ / "quorvel/config.json.invalid");
  store_->update([](QuorvelConfig& c) { c.sounds = false; });
  // With the first name free again, the next update copies the broken bytes there and then writes.
  EXPECT_EQ(readRegularFile(dir_ / "quorvel/config.json.invalid", 1024).value(), "{broken");
  EXPECT_FALSE(QuorvelConfig::parse(fileText()).config.sounds);
}

TEST_F(ConfigStoreTest, AFileFixedBeforeTheNextWriteNeedsNoCopy) {
  test::writeFile(path_, R"({"hud": true})");
  startStore();
  test::writeFile(path_, "{broken");
  watcher_.fire({.written = true, .closed = true});
  // The file was fixed before any write, so nothing broken is left to copy.
  test::writeFile(path_, R"({"hud": true, "extra": 3})");
  watcher_.fire({.written = true, .closed = true});
  store_->update([](QuorvelConfig& c) { c.sounds = true; });
  EXPECT_FALSE(std::filesystem::exists(dir_ / "quorvel/config.json.invalid"));
}

// A write without a close may be half of one: the app's change waits until the writer closes
// the file or leaves it alone for the settle time, and then goes over what it wrote.
TEST_F(ConfigStoreTest, AChangeWaitsForAWriterThatHasNotClosedTheFile) {
  struct Row {
    const char* name;
    bool closes;  // else the writer keeps the file open
  };
  for (const Row& row : {Row{"the writer closes", true}, Row{"the writer keeps it open", false}}) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(dir_ / "quorvel");
    store_.reset();
    test::writeFile(path_, R"({"extra": 1})");
    startStore();
    test::writeFile(path_, R"({"extra": )");
    // Written but not closed: the store treats the file as mid-write and holds the update.
    watcher_.fire({.written = true});  // and not closed yet
    store_->update([](QuorvelConfig& c) { c.sounds = true; });
    EXPECT_EQ(fileText(), R"({"extra": )");
    // In the open case the second write restarts the wait: at settleSeconds / 2 after it the file
    // is unchanged, and at a full settleSeconds after it the change is written.
    scheduler_.advance(ConfigStore::settleSeconds / 2);
    test::writeFile(path_, R"({"extra": 2, "hud": false})");
    watcher_.fire({.written = true, .closed = row.closes});
    if (!row.closes) {
      // Each write starts the wait again.
      scheduler_.advance(ConfigStore::settleSeconds / 2);
      EXPECT_EQ(fileText(), R"({"extra": 2, "hud": false})");
      scheduler_.advance(ConfigStore::settleSeconds / 2);
    }
    const auto parsed = QuorvelConfig::parse(fileText());
    EXPECT_TRUE(parsed.config.sounds);
    EXPECT_FALSE(parsed.config.hud);
    // The writer's extra and hud come through, with the store's sounds over them; the half-written
    // bytes were never replaced, so nothing is copied.
    EXPECT_EQ(parsed.raw.at("extra"), JSONValue(2.0));
    EXPECT_TRUE(store_->config().get().sounds);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "quorvel/config.json.invalid"));
  }
}

TEST_F(ConfigStoreTest, AChangeThatWaitsKeepsItsValuesNotTheFunctionThatMadeThem) {
  test::writeFile(path_, R"({"extra": 1})");
  startStore();
  test::writeFile(path_, R"({"extra": 2, "hud": false})");
  watcher_.fire({.written = true});  // and not closed yet
  int calls = 0;
  {
    std::vector<std::string> chosen{"org.a.A"};
    // The function runs once, at update time; what waits is its result, not the function.
    store_->update([&](QuorvelConfig& c) {
      ++calls;
      c.pasteModeApps = chosen;
    });
    chosen.assign(3, std::string(64, '?'));  // what a dead capture would read
  }
  EXPECT_EQ(calls, 1);
  scheduler_.advance(ConfigStore::settleSeconds);
  EXPECT_EQ(calls, 1);
  const auto parsed = QuorvelConfig::parse(fileText());
  EXPECT_EQ(parsed.config.pasteModeApps, Strings{"org.a.A"});
  EXPECT_FALSE(parsed.config.hud);
  EXPECT_EQ(store_->config().get().pasteModeApps, Strings{"org.a.A"});
}

TEST_F(ConfigStoreTest, TheStoresOwnBytesPutBackAfterAnotherEditAreAdopted) {
  struct Row {
    const char* name;
    Bytes between;
  };
  for (const Row& row : {Row{"after a hand edit", Bytes::valid}, Row{"after a broken file", Bytes::brokenJson}}) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(dir_ / "quorvel");
    store_.reset();
    startStore();
    store_->update([](QuorvelConfig& c) { c.hud = false; });
    ownBytes_ = fileText();
    place(row.between);
    watcher_.fire({.written = true, .closed = true});
    // A hand edit is adopted (sounds true); a broken file is not adopted and keeps the previous
    // settings.
    EXPECT_EQ(store_->config().get().sounds, row.between == Bytes::valid);
    place(Bytes::own);
    watcher_.fire({.written = true, .closed = true});
    // With another edit in between, the store's earlier bytes count as a new edit: they are
    // adopted and every warning clears.
    EXPECT_EQ(store_->config().get(), QuorvelConfig::parse(ownBytes_).config);
    EXPECT_EQ(store_->warnings().get(), Strings{});
  }
}

// A writer that had the file open when the store replaced it writes into the replaced file: its
// edit comes back with the store's change over it, or beside a newer edit, said so.
TEST_F(ConfigStoreTest, AnEditWrittenIntoTheReplacedFileIsNotLost) {
  // openedBefore holds the file open without writing; pausedPastTheSettle writes half and stalls;
  // the third adds a newer edit at the path before the old writer finishes.
  enum class Writer { openedBefore, pausedPastTheSettle, openedBeforeThenNewerEdit };
  struct Row {
    const char* name;
    Writer writer;
  };
  const std::string edit = R"({"extra": 2, "hud": false})";
  for (const Row& row : {Row{"opened before the change", Writer::openedBefore},
                         Row{"paused past the settle", Writer::pausedPastTheSettle},
                         Row{"opened before, and the file edited since", Writer::openedBeforeThenNewerEdit}}) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(dir_ / "quorvel");
    store_.reset();
    test::writeFile(path_, R"({"extra": 1})");
    startStore();
    std::size_t split = 0;
    int writer = -1;
    if (row.writer == Writer::pausedPastTheSettle) {
      split = edit.size() / 2;
      // The half write with no close holds the store's update until settleSeconds pass, and then
      // the store replaces the file under the open writer.
      writer = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      ASSERT_EQ(::write(writer, edit.data(), split), static_cast<ssize_t>(split));
      watcher_.fire({.written = true});
    } else {
      // Opened for reading and writing without truncating, so the file is unchanged until the
      // writer acts.
      writer = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    }
    ASSERT_GE(writer, 0);
    store_->update([](QuorvelConfig& c) { c.sounds = true; });
    if (row.writer == Writer::pausedPastTheSettle) scheduler_.advance(ConfigStore::settleSeconds);
    // The path now holds the store's new file, while the writer's descriptor still refers to the
    // replaced one.
    ASSERT_TRUE(QuorvelConfig::parse(fileText()).config.sounds) << "the store's change did not replace the file";
    if (row.writer == Writer::openedBeforeThenNewerEdit) {
      test::writeFile(path_, R"({"newer": 3})");
      watcher_.fire({.written = true, .closed = true});
    }

    if (row.writer != Writer::pausedPastTheSettle) {
      // The writer empties its own, replaced file and writes the whole edit from offset 0; the
      // paused writer only writes the rest at the split.
      ASSERT_EQ(::ftruncate(writer, 0), 0);
    }
    const std::string rest = edit.substr(split);
    ASSERT_EQ(::pwrite(writer, rest.data(), rest.size(), static_cast<off_t>(split)), static_cast<ssize_t>(rest.size()));
    ::close(writer);
    // fireOpenFiles sends events for the replaced files the store still watches, and runPending
    // lets the store act on them.
    watcher_.fireOpenFiles({.written = true, .closed = true});
    scheduler_.runPending();

    const auto parsed = QuorvelConfig::parse(fileText());
    if (row.writer == Writer::openedBeforeThenNewerEdit) {
      // The newer edit at the path wins, and the writer's edit is kept in config.json.invalid with
      // a store note as the only warning.
      EXPECT_EQ(parsed.raw.at("newer"), JSONValue(3.0));
      const std::string kept = (dir_ / "quorvel/config.json.invalid").string();
      EXPECT_EQ(test::readFile(kept), edit);
      ASSERT_EQ(store_->warnings().get().size(), 1u);
      EXPECT_THAT(store_->warnings().get()[0], HasSubstr("config.json.invalid"));
      EXPECT_TRUE(ConfigStore::isStoreNote(store_->warnings().get()[0]));
      continue;
    }
    // Otherwise the writer's extra and hud are merged under the store's sounds, both in the file
    // and in memory.
    EXPECT_EQ(parsed.raw.at("extra"), JSONValue(2.0));
    EXPECT_FALSE(parsed.config.hud);
    EXPECT_TRUE(parsed.config.sounds);
    EXPECT_FALSE(store_->config().get().hud);
    EXPECT_TRUE(store_->config().get().sounds);
  }
}

TEST_F(ConfigStoreTest, ReplacedFilesAreWatchedForAWhileAndOnlyTheNewestFew) {
  test::writeFile(path_, R"({"extra": 1})");
  startStore();
  for (int i = 1; i <= 6; ++i) {
    // Each update replaces the file, and the store keeps watching the replaced ones.
    store_->update([i](QuorvelConfig& c) { c.keepLastTranscriptMinutes = i; });
    scheduler_.runPending();
  }
  // Only the newest maxWatchedReplaced replaced files stay watched, and all of them are dropped
  // after keepSeconds.
  EXPECT_EQ(watcher_.openFilesWatched(), static_cast<int>(ConfigStore::maxWatchedReplaced));
  scheduler_.advance(OverwrittenFile::keepSeconds);
  scheduler_.runPending();
  EXPECT_EQ(watcher_.openFilesWatched(), 0);
}

TEST_F(ConfigStoreTest, TheWatchAndTimersEndWithTheStore) {
  test::writeFile(path_, "{}");
  startStore();
  std::filesystem::remove(path_);
  watcher_.fire({.deleted = true});
  // Destroying the store closes the watch and cancels the follow-up the deleted event started, so
  // the file is not put back.
  store_.reset();
  EXPECT_FALSE(watcher_.watching());
  scheduler_.advance(ConfigStore::followUpSeconds);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

}  // namespace
}  // namespace quorvel
