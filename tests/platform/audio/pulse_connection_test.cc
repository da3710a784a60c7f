/*
 * Tests PulseConnection against a test PulseAudio daemon: listing sources, reporting default and
 * device changes, record streams and how they end, questions answered later, and behaviour with no
 * server, a frozen server or a dead one. PostedWork stands in for the owner's thread. The
 * connection hands work to its poster, and that work runs only when the test calls runPending or
 * runUntil, so a test can check what has not been delivered yet. Frozen stops the daemon with
 * SIGSTOP to show which calls do not wait for the server. The last test checks Resampler output
 * length over many blocks.
 */
#include "platform/audio/pulse_connection.h"

#include <gtest/gtest.h>
#include <pulse/def.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/audio/resampler.h"
#include "support/pulse/pulse_daemon.h"

namespace quorvel {
namespace {

// The most any runUntil waits; a test fails instead of hanging.
constexpr auto kHangGuard = std::chrono::seconds(20);

// The owner's thread of these tests: posted work queues here until the test runs it.
class PostedWork {
 public:
  PulseConnection::Poster poster() {
    // May be called from the connection's loop thread, so the queue is locked and waiters are
    // woken.
    return [this](std::function<void()> work) {
      const std::lock_guard lock(mutex_);
      work_.push_back(std::move(work));
      ready_.notify_all();
    };
  }
  std::size_t pending() {
    const std::lock_guard lock(mutex_);
    return work_.size();
  }
  // Runs the work posted so far.
  void runPending() {
    // Swapping under the lock and running outside it lets work post more work without deadlock.
    // Anything posted meanwhile waits for the next call.
    std::deque<std::function<void()>> due;
    {
      const std::lock_guard lock(mutex_);
      due.swap(work_);
    }
    for (auto& work : due) work();
  }
  // Runs posted work until `done` holds; false after the hang guard.
  template <typename Done>
  bool runUntil(Done done) {
    // Takes one item at a time and rechecks done after each. The deadline is tested only when 10
    // ms passed with nothing queued.
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!done()) {
      std::unique_lock lock(mutex_);
      // Short waits: `done` may also change on the loop's thread without posting anything.
      if (!ready_.wait_for(lock, std::chrono::milliseconds(10), [&] { return !work_.empty(); })) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        continue;
      }
      auto work = std::move(work_.front());
      work_.pop_front();
      lock.unlock();
      work();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> work_;
};

class PulseConnectionTest : public testing::Test {
 protected:
  PulseConnectionTest()
      : connection_({daemon_.server()}, posted_.poster(), [this](const PulseEvent& e) { events_.push_back(e); }) {}
  void SetUp() override {
    // Every fixture test starts with the connection up.
    ASSERT_TRUE(posted_.runUntil([&] { return sawEvent(PulseEvent::Kind::reconnected); })) << "never connected";
  }

  bool sawEvent(PulseEvent::Kind kind) {
    return std::any_of(events_.begin(), events_.end(), [&](const PulseEvent& e) { return e.kind == kind; });
  }
  const PulseSourceInfo* find(const std::vector<PulseSourceInfo>& sources, const std::string& name) {
    // The pointer is valid only while sources is unchanged.
    for (const auto& s : sources)
      if (s.name == name) return &s;
    return nullptr;
  }

  test::PulseDaemon daemon_;
  PostedWork posted_;
  std::vector<PulseEvent> events_;
  PulseConnection connection_;
};

TEST_F(PulseConnectionTest, ListsSourcesWithTheirPropertiesAndTheDefault) {
  ASSERT_TRUE(connection_.isConnected());
  std::vector<PulseSourceInfo> sources;
  ASSERT_TRUE(connection_.sources(sources).isOk());
  const PulseSourceInfo* monitor = find(sources, "feed.monitor");
  const PulseSourceInfo* vmic = find(sources, "vmic");
  const PulseSourceInfo* imic = find(sources, "imic");
  ASSERT_TRUE(monitor && vmic && imic);
  EXPECT_TRUE(monitor->isMonitor);
  EXPECT_FALSE(vmic->isMonitor);
  EXPECT_EQ(vmic->description, "VirtualMic");
  EXPECT_EQ(vmic->bus, "usb");
  EXPECT_EQ(vmic->sampleRate, 48000u);
  EXPECT_EQ(vmic->channels, 1);
  EXPECT_EQ(imic->formFactor, "internal");
  std::optional<std::string> fallback;
  ASSERT_TRUE(connection_.defaultSourceName(fallback).isOk());
  EXPECT_EQ(fallback, "vmic");
}

TEST_F(PulseConnectionTest, ReportsDefaultAndDeviceChanges) {
  (void)daemon_.pactl({"set-default-source", "imic"});
  ASSERT_TRUE(posted_.runUntil([&] { return sawEvent(PulseEvent::Kind::defaultSourceChanged); }));
  daemon_.unloadModule(daemon_.moduleOfSource("vmic"));
  ASSERT_TRUE(posted_.runUntil([&] { return sawEvent(PulseEvent::Kind::sourceRemoved); }));
  // A remap source named "late" on feed.monitor; its appearance must raise sourceAdded.
  const int module = daemon_.loadModule("module-remap-source", "master=feed.monitor source_name=late channels=1");
  ASSERT_TRUE(posted_.runUntil([&] { return sawEvent(PulseEvent::Kind::sourceAdded); }));
  EXPECT_GT(module, 0);
}

// One record stream and what it told: samples and failures on the loop's thread, its end on
// the owner's.
struct Recording {
  std::atomic<std::size_t> received = 0;
  std::atomic<int> failures = 0;
  std::optional<PulseStatus> ended;
  bool started = false;
  std::unique_ptr<PulseRecordStream> stream;

  // Requests 48 kHz from source; stream is set even though the outcome may come later.
  PulseStatus open(PulseConnection& connection, const std::string& source) {
    return connection.record(source, 48000,
                             {[this](std::span<const float> s) { received += s.size(); }, [this](int) { failures += 1; },
                              [this](const PulseStatus& status, bool s) {
                                ended = status;
                                started = s;
                              }},
                             stream);
  }
};

TEST_F(PulseConnectionTest, RecordsWhatPlaysAndEndsWhenItsSourceGoes) {
  Recording r;
  ASSERT_TRUE(r.open(connection_, "vmic").isOk());
  EXPECT_EQ(r.stream->rate(), 48000u);
  // 4800 samples is a tenth of a second at 48 kHz.
  ASSERT_TRUE(posted_.runUntil([&] { return r.received > 4800; })) << "a tenth of a second arrives";
  daemon_.unloadModule(daemon_.moduleOfSource("vmic"));
  ASSERT_TRUE(posted_.runUntil([&] { return r.ended.has_value(); })) << "not carried on to another source";
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.ended->isOk());
  // Exactly one failure callback for the lost source.
  EXPECT_EQ(r.failures, 1);
}

TEST_F(PulseConnectionTest, AStreamWhoseServerDiesEndsAfterItStarted) {
  Recording r;
  ASSERT_TRUE(r.open(connection_, "vmic").isOk());
  ASSERT_TRUE(posted_.runUntil([&] { return r.received > 0; }));
  daemon_.kill();
  ASSERT_TRUE(posted_.runUntil([&] { return r.ended.has_value(); }));
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.ended->isOk());
}

TEST_F(PulseConnectionTest, ANamedSourceThatIsNotThereEndsTheStreamBeforeItStarts) {
  Recording r;
  ASSERT_TRUE(r.open(connection_, "nothing-here").isOk()) << "the answer comes later: the caller does not wait";
  ASSERT_TRUE(posted_.runUntil([&] { return r.ended.has_value(); }));
  // step names the Pulse call that failed.
  EXPECT_EQ(r.ended->step, "pa_stream_connect_record");
  EXPECT_FALSE(r.started);
}

TEST_F(PulseConnectionTest, AnEndingPostedAfterTheStreamWentIsDropped) {
  Recording r;
  ASSERT_TRUE(r.open(connection_, "nothing-here").isOk());
  // The server answers in order: once this query is answered, the refusal has been posted.
  std::vector<PulseSourceInfo> sources;
  ASSERT_TRUE(connection_.sources(sources).isOk());
  ASSERT_GT(posted_.pending(), 0u);
  // The stream goes before its posted ending runs, so that ending is not delivered.
  r.stream.reset();
  posted_.runPending();
  EXPECT_FALSE(r.ended);
}

TEST_F(PulseConnectionTest, AServerThatDiesIsReported) {
  daemon_.kill();
  ASSERT_TRUE(posted_.runUntil([&] { return sawEvent(PulseEvent::Kind::disconnected); }));
  std::vector<PulseSourceInfo> sources;
  // Once the server is gone, calls fail at once with step pa_context_connect.
  EXPECT_EQ(connection_.sources(sources).step, "pa_context_connect");
}

// The daemon frozen (SIGSTOP) for a scope: it holds its socket open but answers nothing.
class Frozen {
 public:
  explicit Frozen(const test::PulseDaemon& daemon) : pid_(daemon.pid()) { ::kill(pid_, SIGSTOP); }
  ~Frozen() { thaw(); }
  Frozen(const Frozen&) = delete;
  Frozen& operator=(const Frozen&) = delete;
  // Signals the daemon only once; forget sets pid_ to -1, so neither thaw nor the destructor
  // signals that pid again.
  void thaw() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    forget();
  }
  void forget() { pid_ = -1; }

 private:
  pid_t pid_;
};

// One asked question and its answer.
struct Asked {
  std::optional<PulseStatus> status;
  std::optional<std::string> name;
  // Counts the answers so a test can require exactly one.
  int answers = 0;
  void ask(PulseConnection& connection) {
    connection.askDefaultSourceName([this](const PulseStatus& s, const std::optional<std::string>& n) {
      status = s;
      name = n;
      ++answers;
    });
  }
};

TEST_F(PulseConnectionTest, AQuestionReturnsAtOnceAndItsAnswerComesThroughThePoster) {
  std::optional<std::string> known;
  // Read from what the connection already knows, while the server still answers.
  ASSERT_TRUE(connection_.knownDefaultSourceName(known).isOk());
  EXPECT_EQ(known, "vmic") << "read at the connection, without a question";
  Asked asked;
  {
    // The server cannot answer: a question that waited for it would never return here.
    Frozen frozen(daemon_);
    asked.ask(connection_);
    // The question returned while the server was frozen, and nothing has been posted for it.
    posted_.runPending();
    EXPECT_EQ(asked.answers, 0);
  }
  ASSERT_TRUE(posted_.runUntil([&] { return asked.answers > 0; }));
  ASSERT_TRUE(asked.status->isOk());
  EXPECT_EQ(asked.name, "vmic");
  // Any stray second answer would be run here and caught below.
  posted_.runPending();
  EXPECT_EQ(asked.answers, 1);
}

TEST(PulseConnectionAsked, AQuestionTheServerCannotAnswerEndsOnceAsTheBlockingCallWould) {
  struct Case {
    const char* name;
    double timeoutSeconds;
    bool killServer;
    const char* step;
    int code;
  };
  const Case cases[] = {
      {"the server dies while asked", 600, true, "pa_context_get_server_info", PA_ERR_CONNECTIONTERMINATED},
      {"the time limit passes", 3, false, "pa_context_get_server_info", PA_ERR_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::PulseDaemon daemon;
    PostedWork posted;
    bool up = false;
    // The options give the server address, client name and time limit in seconds.
    PulseConnection connection({daemon.server(), "Quorvel", c.timeoutSeconds}, posted.poster(),
                               [&up](const PulseEvent& e) { up = up || e.kind == PulseEvent::Kind::reconnected; });
    ASSERT_TRUE(posted.runUntil([&] { return up; }));
    ASSERT_TRUE(connection.isConnected());
    Frozen frozen(daemon);
    Asked asked;
    asked.ask(connection);
    if (c.killServer) {
      daemon.kill();
      frozen.forget();  // nothing left to thaw
    }
    ASSERT_TRUE(posted.runUntil([&] { return asked.answers > 0; }));
    EXPECT_EQ(asked.status->step, c.step);
    EXPECT_EQ(asked.status->code, c.code);
    EXPECT_FALSE(asked.name);
    // Any late server reply after the thaw must not produce a second answer.
    frozen.thaw();
    posted.runPending();
    EXPECT_EQ(asked.answers, 1);
  }
}

TEST(PulseConnectionStart, ItsMakerNeverWaitsForTheServerAndHearsWhenItIsUp) {
  test::PulseDaemon daemon;
  PostedWork posted;
  std::vector<PulseEvent> events;
  std::optional<std::string> knownWhenUp;
  // Held in an optional so it is built inside the frozen scope and its event callback can reach
  // it.
  std::optional<PulseConnection> connection;
  {
    // The server holds the socket but answers nothing: a maker that waited would wait its limit.
    Frozen frozen(daemon);
    connection.emplace(PulseConnection::Options{daemon.server(), "Quorvel", 600}, posted.poster(),
                       [&](const PulseEvent& e) {
                         // Reads the default inside the reconnected event, to show it is known by
                         // then.
                         if (e.kind == PulseEvent::Kind::reconnected) (void)connection->knownDefaultSourceName(knownWhenUp);
                         events.push_back(e);
                       });
    // The constructor has returned while the server answers nothing.
    EXPECT_FALSE(connection->isConnected());
    posted.runPending();
    EXPECT_TRUE(events.empty());
  }
  ASSERT_TRUE(posted.runUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events.front().kind, PulseEvent::Kind::reconnected);
  EXPECT_EQ(knownWhenUp, "vmic") << "the default is read before the owner hears the connection is up";
  EXPECT_TRUE(connection->isConnected());
}

TEST_F(PulseConnectionTest, AQuestionOpenWhenTheConnectionGoesIsNeverAnswered) {
  Asked asked;
  auto connection = std::make_unique<PulseConnection>(PulseConnection::Options{daemon_.server()}, posted_.poster(),
                                                      [](auto&) {});
  {
    Frozen frozen(daemon_);
    asked.ask(*connection);
    // Destroyed while the question is open and the server frozen.
    connection.reset();
  }
  posted_.runPending();
  EXPECT_EQ(asked.answers, 0);
}

TEST(PulseConnectionWithoutServer, CallsFailAtOnce) {
  test::TempDir dir;
  // A socket path in an empty temp folder, where no server listens.
  PulseConnection connection({"unix:" + (dir / "none").string(), "Quorvel", 5, 60}, [](auto) {}, [](auto&) {});
  EXPECT_FALSE(connection.isConnected());
  std::vector<PulseSourceInfo> sources;
  const PulseStatus status = connection.sources(sources);
  EXPECT_EQ(status.step, "pa_context_connect");
  EXPECT_NE(status.code, 0);
  std::optional<std::string> known;
  EXPECT_EQ(connection.knownDefaultSourceName(known).step, "pa_context_connect");
  std::optional<PulseStatus> asked;
  connection.askDefaultSourceName([&](const PulseStatus& s, const std::optional<std::string>&) { asked = s; });
  // The poster here drops all work, so this only shows the answer was not given during the call.
  EXPECT_FALSE(asked) << "answered through the poster, never inside the call";
}

TEST(Resampler, KeepsLengthAcrossBlocks) {
  const auto resampler = Resampler::create(48000, 16000);
  ASSERT_TRUE(resampler);
  EXPECT_FALSE(Resampler::create(0, 16000));
  std::vector<float> in(960, 0.25f), out(400);
  std::size_t produced = 0;
  // 50 blocks of 960 samples give 48000 input samples, one second. Each block should give about
  // 320 outputs, so 400 leaves room.
  for (int block = 0; block < 50; ++block) produced += resampler->process(in, out).produced;
  // One second in; the filter holds back its delay, some tens of milliseconds.
  EXPECT_GT(produced, 15400u);
  EXPECT_LE(produced, 16000u);
}

}  // namespace
}  // namespace quorvel
