// Whatever the user puts at config.json, and however, every byte they wrote is found afterwards
// in config.json (its values) or in a copy the store kept, while the store keeps following the
// file on real inotify events. Delays run on a manual scheduler; waits are for events only.
#include "app/state/config_store.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/state/inotify_file_watcher.h"
#include "app/support/manual_scheduler.h"
#include "platform/files/regular_file.h"
#include "support/temp_dir.h"
#include "support/write_file.h"
#include "wait_until.h"

namespace quorvel {
namespace {

using test::waitUntil;

class Scene {
 public:
  Scene() { std::filesystem::create_directories(folder_); }

  const std::filesystem::path& file() const { return file_; }
  std::filesystem::path beside(const std::string& name) const { return folder_ / name; }
  std::filesystem::path elsewhere(const std::string& name) const { return dir_ / "dotfiles" / name; }
  ConfigStore& store() { return *store_; }
  const QuorvelConfig& config() const { return store_->config().get(); }

  void start() {
    store_ = std::make_unique<ConfigStore>(file_, scheduler_, watcher_);
    warningsSub_ = store_->warnings().subscribe([this](const std::vector<std::string>&) { ++loads_; });
    store_->start();
  }
  // Adopted loads (and the store's notes) so far.
  int loads() const { return loads_; }

  // Saves `text` the way an editor that writes in place does: truncate, then write.
  void saveInPlace(const std::filesystem::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  // Waits until the store has read what was written so far.
  void awaitLoad(int before) { ASSERT_TRUE(waitUntil([&] { return loads_ > before; })); }
  // Saves `text` as a new file at `path` (after whatever stood there is removed).
  void saveNew(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::remove_all(path);
    test::writeFile(path, text);
  }

  // An app change no user text touches, so each one can be told apart in the file.
  void appChange() {
    const double value = ++appChanges_;
    store_->update([value](QuorvelConfig& c) { c.liveTextAfterSeconds = value; });
  }
  // The time after which a writer that never closes the file is taken to be done.
  void settle() { scheduler_.advance(ConfigStore::settleSeconds); }
  // The store's delayed work (the follow-up after a delete, the watch retry), now.
  void runTimers() { scheduler_.advance(ConfigStore::watchRetrySeconds); }
  // The follow-up of the store's own rename over the file, once its event has come.
  void settleOwnWrite() {
    ASSERT_TRUE(waitUntil([&] { return scheduler_.pendingCount() > 0; }));
    runTimers();
  }

  // The text is somewhere: byte for byte in a regular file of the folder, the dotfiles folder or
  // a kept copy, or, for a JSON object, every member of it in config.json.
  void expectKept(const std::string& text) const {
    for (const auto& folder : {folder_, dir_ / "dotfiles"}) {
      if (!std::filesystem::is_directory(folder)) continue;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        auto bytes = readRegularFile(entry.path(), 1 << 22, SymlinkPolicy::follow);
        if (bytes.isOk() && bytes.value() == text) return;
      }
    }
    const auto user = QuorvelConfig::parse(text);
    auto now = readRegularFile(file_, 1 << 22, SymlinkPolicy::follow);
    ASSERT_TRUE(user.isObject && now.isOk()) << "lost: " << text;
    const auto current = QuorvelConfig::parse(now.value()).raw;
    for (const auto& [key, value] : user.raw) {
      EXPECT_TRUE(current.contains(key) && current.at(key) == value) << "lost " << key << " of " << text;
    }
  }
  // The app's last change reached the file the user keeps.
  void expectAppChangeIn(const std::filesystem::path& path) const {
    auto now = readRegularFile(path, 1 << 22, SymlinkPolicy::follow);
    ASSERT_TRUE(now.isOk()) << now.status().toString();
    EXPECT_EQ(QuorvelConfig::parse(now.value()).config.liveTextAfterSeconds, appChanges_) << now.value();
  }
  bool appChangeIn(const std::filesystem::path& path) const {
    auto now = readRegularFile(path, 1 << 22, SymlinkPolicy::follow);
    return now.isOk() && QuorvelConfig::parse(now.value()).config.liveTextAfterSeconds == appChanges_;
  }
  std::string text(const std::filesystem::path& path) const {
    auto bytes = readRegularFile(path, 1 << 22, SymlinkPolicy::follow);
    return bytes.isOk() ? bytes.value() : "<" + bytes.status().message() + ">";
  }

 private:
  test::TempDir dir_;
  std::filesystem::path folder_ = dir_ / "quorvel";
  std::filesystem::path file_ = folder_ / "config.json";
  ManualScheduler scheduler_;
  InotifyFileWatcher watcher_;
  std::unique_ptr<ConfigStore> store_;
  Observable<std::vector<std::string>>::Subscription warningsSub_;
  int loads_ = 0;
  double appChanges_ = 0;
};

struct Row {
  const char* name;
  std::function<void(Scene&)> play;
};

// An editor's in-place save, step by step: open with truncation, write, close.
class InPlaceSave {
 public:
  explicit InPlaceSave(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
  }
  ~InPlaceSave() { close(); }
  void write(const std::string& text) {
    ASSERT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Whether the file written is still linked somewhere, not an orphan.
  bool linked() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && st.st_nlink > 0;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool contains(const std::vector<std::string>& all, const std::string& one) {
  return std::find(all.begin(), all.end(), one) != all.end();
}

TEST(ConfigStoreUserBytesTest, EveryByteTheUserWroteIsKept) {
  const bool root = ::geteuid() == 0;
  const Row rows[] = {
      {"a link to a JSON file, later replaced by a file of its own",
       [](Scene& s) {
         const auto target = s.elsewhere("quorvel.json");
         test::writeFile(target, R"({"note": "dotfiles", "hud": false})");
         std::filesystem::create_symlink(target, s.file());
         s.start();
         ASSERT_FALSE(s.config().hud);
         const std::string edited = R"({"note": "dotfiles 2", "hud": false, "sounds": true})";
         s.saveInPlace(s.file(), edited);
         ASSERT_TRUE(waitUntil([&] { return s.config().sounds; }));
         s.appChange();
         EXPECT_TRUE(std::filesystem::is_symlink(s.file()));
         s.expectKept(edited);
         s.expectAppChangeIn(target);
         const std::string linkWritten = s.text(target);
         s.settleOwnWrite();  // the watch is on the link's new target now

         s.saveNew(s.file(), R"({"note": "own file", "autoSpace": false})");
         ASSERT_TRUE(waitUntil([&] { return !s.config().autoSpace; }));
         s.runTimers();
         const std::string own = R"({"note": "own file 2", "autoSpace": false, "tailSeconds": 0.5})";
         s.saveInPlace(s.file(), own);
         ASSERT_TRUE(waitUntil([&] { return s.config().tailSeconds == 0.5; }));
         s.appChange();
         s.expectKept(own);
         s.expectAppChangeIn(s.file());
         EXPECT_EQ(s.text(target), linkWritten);  // the old link's target is no longer written
       }},
      {"a link to a file that is not JSON",
       [](Scene& s) {
         const auto notes = s.elsewhere("notes.txt");
         const std::string mine = "my notes\n- buy milk\n";
         test::writeFile(notes, mine);
         std::filesystem::create_symlink(notes, s.file());
         s.start();
         s.appChange();
         EXPECT_EQ(s.text(notes), mine);
         EXPECT_TRUE(contains(s.store().warnings().get(), ConfigStore::linkNote));
         // Made a settings file, the link's place is written again.
         const std::string fixed = R"({"note": "fixed", "hud": false})";
         s.saveNew(s.file(), fixed);
         ASSERT_TRUE(waitUntil([&] { return !s.config().hud; }));
         s.appChange();
         s.expectKept(fixed);
         s.expectKept(mine);
         s.expectAppChangeIn(s.file());
       }},
      {"a folder, later a file",
       [](Scene& s) {
         test::writeFile(s.file() / "inside", "x");
         s.start();
         s.appChange();
         EXPECT_EQ(s.text(s.file() / "inside"), "x");
         s.saveNew(s.file(), R"({"note": "after the folder", "hud": false})");
         ASSERT_TRUE(waitUntil([&] { return !s.config().hud; }));
         s.runTimers();
         const std::string edited = R"({"note": "after the folder 2", "hud": false, "sounds": true})";
         s.saveInPlace(s.file(), edited);
         ASSERT_TRUE(waitUntil([&] { return s.config().sounds; }));
         s.appChange();
         s.expectKept(edited);
         s.expectAppChangeIn(s.file());
       }},
      {"unreadable, then readable",
       [root](Scene& s) {
         // Root reads every file, so there a file too large to read stands in.
         const std::string locked =
             root ? "{\"note\": \"" + std::string(ConfigStore::maxFileBytes, 'x') + "\"}" : R"({"note": "locked"})";
         test::writeFile(s.file(), locked);
         if (!root) {
           ASSERT_EQ(::chmod(s.file().c_str(), 0), 0);
         }
         s.start();
         s.appChange();
         if (!root) {
           ASSERT_EQ(::chmod(s.file().c_str(), 0600), 0);
         }
         EXPECT_EQ(s.text(s.file()), locked);
         const std::string edited = R"({"note": "readable", "hud": false})";
         s.saveInPlace(s.file(), edited);
         s.runTimers();  // the watch that could not be opened is retried
         ASSERT_TRUE(waitUntil([&] { return !s.config().hud; }));
         s.appChange();
         s.expectKept(edited);
         s.expectAppChangeIn(s.file());
       }},
      {"an in-place save racing the app's write",
       [](Scene& s) {
         test::writeFile(s.file(), R"({"note": "before"})");
         s.start();
         // The user's editor saves twice, the first time only half, while the app is writing.
         const std::string saved = R"({"note": "raced", "hud": false, "sounds": true})";
         int step = 0;
         s.store().setBeforeReplaceForTesting([&] {
           if (step == 0) s.saveInPlace(s.file(), saved.substr(0, 12));
           if (step == 1) s.saveInPlace(s.file(), saved);
           ++step;
         });
         s.appChange();
         ASSERT_TRUE(waitUntil([&] { return s.appChangeIn(s.file()); }));
         s.store().setBeforeReplaceForTesting({});
         s.expectKept(saved);
         s.expectAppChangeIn(s.file());
         EXPECT_FALSE(s.config().hud);
         EXPECT_FALSE(std::filesystem::exists(s.beside("config.json.invalid")));  // no half kept
       }},
      {"values of the wrong type or out of range",
       [](Scene& s) {
         const std::string typed = R"({"note": "typed", "hud": "no", "maxSeconds": 5, "sounds": true})";
         test::writeFile(s.file(), typed);
         s.start();
         s.appChange();
         EXPECT_EQ(s.text(s.beside("config.json.invalid")), typed);
         EXPECT_TRUE(contains(s.store().warnings().get(), ConfigStore::keptCopyNote(true, "config.json.invalid")));
         s.expectAppChangeIn(s.file());
         // The usable values and the unknown key stay in the file itself.
         s.expectKept(R"({"note": "typed", "sounds": true})");
       }},
      {"two broken saves",
       [](Scene& s) {
         test::writeFile(s.file(), R"({"note": "good"})");
         s.start();
         const std::string first = R"({"note": "broken 1", )";
         const std::string second = R"(["broken 2"])";
         for (const std::string& broken : {first, second}) {
           const int loads = s.loads();
           s.saveInPlace(s.file(), broken);
           ASSERT_TRUE(waitUntil([&] { return s.loads() > loads; }));  // the store has read it
           s.appChange();
         }
         EXPECT_EQ(s.text(s.beside("config.json.invalid")), first);
         EXPECT_EQ(s.text(s.beside("config.json.invalid.1")), second);
         s.expectKept(R"({"note": "good"})");
         s.expectAppChangeIn(s.file());
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scene scene;
    row.play(scene);
  }
}

// The app changes a setting at some step of an editor's in-place save that pauses between the
// halves of its text: the store waits for the editor to close the file (or, for one that keeps
// it open, for the file to stay unchanged a while) and writes over all of it.
TEST(ConfigStoreUserBytesTest, AnInPlaceSaveWithAPauseLosesNoByte) {
  enum Step { truncated, firstHalf, secondHalf, closed };
  struct SaveRow {
    const char* name;
    Step changeAfter;
    bool seen;          // the store has read the file as it then was
    bool keptOpen = false;  // the editor never closes the file
  };
  const SaveRow rows[] = {
      {"right after the truncation, unseen", truncated, false},
      {"right after the truncation, seen", truncated, true},
      {"after the first half, unseen", firstHalf, false},
      {"after the first half, seen", firstHalf, true},
      {"after the second half, before the close", secondHalf, true},
      {"after the close, unseen", closed, false},
      {"after the close, seen", closed, true},
      {"after the first half of an editor that keeps the file open", firstHalf, true, true},
  };
  const std::string saved = R"({"note": "saved in place", "hud": false, "sounds": true})";
  for (const SaveRow& row : rows) {
    SCOPED_TRACE(row.name);
    Scene s;
    test::writeFile(s.file(), R"({"note": "before"})");
    s.start();
    const int loads = s.loads();
    InPlaceSave save(s.file());
    for (const Step step : {truncated, firstHalf, secondHalf, closed}) {
      if (step == firstHalf) save.write(saved.substr(0, 20));
      if (step == secondHalf) save.write(saved.substr(20));
      if (step == closed && !row.keptOpen) save.close();
      if (step == row.changeAfter) {
        if (row.seen) s.awaitLoad(loads);
        s.appChange();
      }
      if (step == secondHalf) {
        EXPECT_TRUE(save.linked()) << "the second half went to an orphaned file";
      }
    }
    if (row.keptOpen) {
      // Its last write is followed by no close: the store replaces the file once it stood still.
      QCoreApplication::processEvents();
      EXPECT_FALSE(s.appChangeIn(s.file()));
      s.settle();
    }
    ASSERT_TRUE(waitUntil([&] { return s.appChangeIn(s.file()); })) << s.text(s.file());
    s.expectKept(saved);
    EXPECT_FALSE(s.config().hud);
    EXPECT_FALSE(std::filesystem::exists(s.beside("config.json.invalid"))) << "a half was kept";
  }
}

// A second process writing config.json through one descriptor, in two steps the test releases:
// it opens the file (an in-place writer truncates it and writes `first`), then, on `finish`, it
// writes `rest` (a read-write writer over the whole file from its start) and closes it.
class WriterProcess {
 public:
  enum class Mode { readWrite, inPlace };

  WriterProcess(const std::filesystem::path& path, Mode mode, const std::string& first, const std::string& rest) {
    if (::pipe2(ready_, O_CLOEXEC) != 0 || ::pipe2(go_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    const std::string name = path.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe after fork from here on.
      const int fd = ::open(name.c_str(), mode == Mode::readWrite ? O_RDWR : O_WRONLY | O_TRUNC);
      if (fd < 0 || ::write(fd, first.data(), first.size()) != static_cast<ssize_t>(first.size())) ::_exit(2);
      char signal = 'r';
      if (::write(ready_[1], &signal, 1) != 1 || ::read(go_[0], &signal, 1) != 1) ::_exit(3);
      if (mode == Mode::readWrite && ::ftruncate(fd, 0) != 0) ::_exit(4);
      const off_t at = mode == Mode::readWrite ? 0 : static_cast<off_t>(first.size());
      if (::pwrite(fd, rest.data(), rest.size(), at) != static_cast<ssize_t>(rest.size())) ::_exit(5);
      ::_exit(::close(fd) == 0 ? 0 : 6);
    }
    ::close(ready_[1]);
    ::close(go_[0]);
    char signal = 0;
    if (pid_ < 0 || ::read(ready_[0], &signal, 1) != 1) throw std::runtime_error("the writer did not start");
  }
  ~WriterProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(ready_[0]);
    ::close(go_[1]);
  }
  WriterProcess(const WriterProcess&) = delete;
  WriterProcess& operator=(const WriterProcess&) = delete;

  // Lets it write the rest and close the file; true once it exited having done so.
  bool finish() {
    const char signal = 'g';
    int status = 0;
    const bool done = ::write(go_[1], &signal, 1) == 1 && ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// A writer that had config.json open when the app replaced it writes into the replaced file:
// what it wrote comes back, with the app's change over it.
TEST(ConfigStoreUserBytesTest, AWriterThatHadTheFileOpenWhenTheAppReplacedItLosesNoByte) {
  struct WriterRow {
    const char* name;
    WriterProcess::Mode mode;
  };
  const std::string saved = R"({"note": "written late", "hud": false, "sounds": true})";
  for (const WriterRow& row : {WriterRow{"read-write, opened before the change", WriterProcess::Mode::readWrite},
                               WriterRow{"in place, pausing past the settle", WriterProcess::Mode::inPlace}}) {
    SCOPED_TRACE(row.name);
    Scene s;
    test::writeFile(s.file(), R"({"note": "before"})");
    s.start();
    const int loads = s.loads();
    const bool inPlace = row.mode == WriterProcess::Mode::inPlace;
    WriterProcess writer(s.file(), row.mode, inPlace ? saved.substr(0, 20) : "", inPlace ? saved.substr(20) : saved);
    if (inPlace) s.awaitLoad(loads);
    s.appChange();
    if (inPlace) s.settle();
    ASSERT_TRUE(s.appChangeIn(s.file())) << s.text(s.file());
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(waitUntil([&] { return !s.config().hud; })) << s.text(s.file());
    s.expectKept(saved);
    s.expectAppChangeIn(s.file());
    EXPECT_TRUE(s.config().sounds);
  }
}

}  // namespace
}  // namespace quorvel
