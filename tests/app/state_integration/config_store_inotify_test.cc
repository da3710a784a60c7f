// The store on real inotify events; its delays run on a manual scheduler, so no test waits for
// time to pass, only (generously bounded) for the kernel's events.
#include "app/state/config_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "app/state/inotify_file_watcher.h"
#include "app/support/manual_scheduler.h"
#include "platform/files/regular_file.h"
#include "platform/log/logger.h"
#include "support/temp_dir.h"
#include "wait_until.h"
#include "support/write_file.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

using test::waitUntil;

// Counts how often the store opens a watch.
class CountingWatcher final : public FileWatcher {
 public:
  // Only watches by path are counted. Watches on an open descriptor pass straight through.
  std::unique_ptr<Watch> watch(const std::filesystem::path& path, Handler handler) override {
    ++opens;
    return real_.watch(path, std::move(handler));
  }
  std::unique_ptr<Watch> watchOpenFile(int descriptor, Handler handler) override {
    return real_.watchOpenFile(descriptor, std::move(handler));
  }
  int opens = 0;

 private:
  InotifyFileWatcher real_;
};

// Points HOME at a temporary folder and unsets XDG_CONFIG_HOME, so ConfigStore::defaultPath()
// resolves to file_. It also collects the messages of "config" log records.
class ConfigStoreInotifyTest : public ::testing::Test {
 protected:
  ConfigStoreInotifyTest() {
    if (const char* home = std::getenv("HOME")) savedHome_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    Logger::setSinkForTesting([this](const LogRecord& r) {
      if (r.category == "config") logs_.push_back(r.message);
    });
  }
  ~ConfigStoreInotifyTest() override {
    // The sink captures this, so it is cleared before the members it appends to are destroyed.
    Logger::setSinkForTesting({});
    ::setenv("HOME", savedHome_.c_str(), 1);
  }

  // Subscribing before start() lets the notification from the first load be counted. The
  // first-launch test expects exactly one warnings notification.
  void startStore() {
    auto path = ConfigStore::defaultPath();
    ASSERT_TRUE(path.isOk());
    store_ = std::make_unique<ConfigStore>(path.value(), scheduler_, watcher_);
    configSub_ = store_->config().subscribe([this](const QuorvelConfig&) { ++configNotified_; });
    warningsSub_ = store_->warnings().subscribe([this](const Strings&) { ++warningsNotified_; });
    store_->start();
  }
  std::string fileText() const {
    auto text = readRegularFile(file_, 1 << 20);
    return text.isOk() ? text.value() : "<unreadable>";
  }
  // Waits for the follow-up a delete or rename schedules, then runs it.
  void runFollowUp() {
    // The follow-up is scheduled only once the kernel's event arrives, so the wait comes before
    // advancing the manual clock.
    ASSERT_TRUE(waitUntil([&] { return scheduler_.pendingCount() > 0; }));
    scheduler_.advance(ConfigStore::followUpSeconds);
  }

  std::string savedHome_ = "/";
  // home_ is declared before file_ because file_ is built from it. store_ follows scheduler_ and
  // watcher_, and the subscriptions follow store_, so they are destroyed in the reverse of that
  // order.
  test::TempDir home_;
  std::filesystem::path file_ = home_ / ".config/quorvel/config.json";
  ManualScheduler scheduler_;
  CountingWatcher watcher_;
  std::unique_ptr<ConfigStore> store_;
  Observable<QuorvelConfig>::Subscription configSub_;
  Observable<Strings>::Subscription warningsSub_;
  int configNotified_ = 0;
  int warningsNotified_ = 0;
  Strings logs_;
};

TEST_F(ConfigStoreInotifyTest, FirstLaunchMakesThePrivateFolderAndTheTwentyKeyFile) {
  startStore();
  struct stat st {};
  ASSERT_EQ(::stat(file_.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A fresh file holds all twenty keys. Warnings are published once, with an empty list, and the
  // config observable is not notified.
  EXPECT_EQ(QuorvelConfig::parse(fileText()).raw.size(), 20u);
  EXPECT_EQ(warningsNotified_, 1);
  EXPECT_TRUE(store_->warnings().get().empty());
  EXPECT_EQ(configNotified_, 0);
}

TEST_F(ConfigStoreInotifyTest, AHandEditIsAdoptedAndTheSameWarningsNotifyAgain) {
  startStore();
  test::writeFile(file_, R"({"hud": "no"})");
  ASSERT_TRUE(waitUntil([&] { return !store_->warnings().get().empty(); }));
  EXPECT_THAT(store_->warnings().get(), ::testing::ElementsAre("hud: expected true or false; using true"));
  // "no" is not a boolean, so hud keeps true, as the warning says.
  EXPECT_TRUE(store_->config().get().hud);
  const int notified = warningsNotified_;
  const auto logged = std::count(logs_.begin(), logs_.end(), "config: hud: expected true or false; using true");
  // The warning text is the same as before, yet the store still notifies and logs it again.
  test::writeFile(file_, R"({"hud": "no", "extra": 1})");
  ASSERT_TRUE(waitUntil([&] { return warningsNotified_ > notified; }));
  EXPECT_GT(std::count(logs_.begin(), logs_.end(), "config: hud: expected true or false; using true"), logged);
}

TEST_F(ConfigStoreInotifyTest, AnUpdateKeepsUnknownKeysAndItsOwnEventsAreNotAdopted) {
  test::writeFile(file_, R"({"extra": "kept", "hud": true})");
  startStore();
  const int notified = warningsNotified_;
  store_->update([](QuorvelConfig& c) { c.hud = false; });
  // The rename over the old file: its follow-up re-watches the new one.
  runFollowUp();
  EXPECT_EQ(warningsNotified_, notified);
  // The text compared is the spacing the store writes, so this checks that the store rewrote the
  // file and kept the unknown key.
  EXPECT_THAT(fileText(), HasSubstr(R"("extra" : "kept")"));
  // A hand edit after it is the next adoption, so the store's own events were skipped.
  test::writeFile(file_, R"({"extra": "kept", "hud": false, "sounds": true})");
  ASSERT_TRUE(waitUntil([&] { return store_->config().get().sounds; }));
  // One notification for the hand edit shows that the store's own rename and follow-up added none.
  EXPECT_EQ(warningsNotified_, notified + 1);
}

TEST_F(ConfigStoreInotifyTest, ADeletedFileComesBackWithTheCurrentSettings) {
  test::writeFile(file_, R"({"sounds": true, "extra": 1})");
  startStore();
  std::filesystem::remove(file_);
  runFollowUp();
  const auto parsed = QuorvelConfig::parse(fileText());
  EXPECT_TRUE(parsed.config.sounds);
  EXPECT_TRUE(parsed.raw.contains("extra"));
  // And the watch follows the new file.
  test::writeFile(file_, R"({"sounds": false})");
  // This only passes if the follow-up re-watched the recreated file.
  EXPECT_TRUE(waitUntil([&] { return !store_->config().get().sounds; }));
}

TEST_F(ConfigStoreInotifyTest, AnEditorsRenameOverIsAdoptedAndSoIsTheNextEdit) {
  test::writeFile(file_, R"({"hud": true})");
  startStore();
  const auto saveLikeAnEditor = [&](const std::string& text) {
    test::writeFile(file_.parent_path() / ".config.json.swp", text);
    std::filesystem::rename(file_.parent_path() / ".config.json.swp", file_);
  };
  saveLikeAnEditor(R"({"hud": false})");
  ASSERT_TRUE(waitUntil([&] { return !store_->config().get().hud; }));
  runFollowUp();
  saveLikeAnEditor(R"({"hud": false, "sounds": true})");
  EXPECT_TRUE(waitUntil([&] { return store_->config().get().sounds; }));
}

TEST_F(ConfigStoreInotifyTest, ADeletedFolderIsMadeAgain) {
  test::writeFile(file_, R"({"sounds": true})");
  startStore();
  std::filesystem::remove_all(file_.parent_path());
  runFollowUp();
  EXPECT_TRUE(QuorvelConfig::parse(fileText()).config.sounds);
}

TEST_F(ConfigStoreInotifyTest, AFileWhereTheFolderShouldBeIsLoggedAndTheWatchRetried) {
  test::writeFile(file_.parent_path(), "not a folder");
  startStore();
  ASSERT_FALSE(logs_.empty());
  EXPECT_THAT(logs_.front(), HasSubstr("cannot write config: "));
  EXPECT_EQ(watcher_.opens, 1);
  // The first open happens at start. Advancing three retry periods gives three more opens, for
  // four in all.
  scheduler_.advance(3 * ConfigStore::watchRetrySeconds);
  EXPECT_EQ(watcher_.opens, 4);
}

TEST_F(ConfigStoreInotifyTest, TheFolderFollowsXdgConfigHomeWhenItIsAbsolute) {
  const Strings expected = {home_.path().string() + "/elsewhere/quorvel/config.json",
                            home_.path().string() + "/.config/quorvel/config.json",
                            home_.path().string() + "/.config/quorvel/config.json"};
  // An absolute value is used as given, while an empty or relative one falls back to HOME/.config.
  // values[0] is filled in next because the absolute path is built from home_.
  const char* values[] = {nullptr, "", "relative"};
  std::string absolute = home_.path().string() + "/elsewhere";
  values[0] = absolute.c_str();
  for (int i = 0; i < 3; ++i) {
    ::setenv("XDG_CONFIG_HOME", values[i], 1);
    EXPECT_EQ(ConfigStore::defaultPath().value().string(), expected[i]) << values[i];
  }
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace quorvel
