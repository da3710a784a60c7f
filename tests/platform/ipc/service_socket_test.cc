// A service on a real socket path: hostile bytes close the connection, a killed service
// interrupts its clients, and the launcher starts the service from the app bundle.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "ipc_test_util.h"
#include "platform/ipc/listener.h"
#include "platform/log/logger.h"
#include "platform/ipc/service_launcher.h"
#include "platform/ipc/socket_address.h"
#include "platform/ipc/socket_directory.h"
#include "platform/ipc/wire_format.h"
#include "support/temp_dir.h"
#include "test_service.h"

namespace quorvel::ipc::test {
namespace {

namespace fs = std::filesystem;

// Points XDG_RUNTIME_DIR at a private temporary folder for the test's life.
class RuntimeDir {
 public:
  RuntimeDir() {
    fs::permissions(dir_.path(), fs::perms::owner_all, fs::perm_options::replace);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) saved_ = old;
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  ~RuntimeDir() {
    if (saved_) {
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  const fs::path& path() const { return dir_.path(); }

 private:
  quorvel::test::TempDir dir_;
  std::optional<std::string> saved_;
};

std::vector<std::byte> flatten(const OutgoingFrame& frame) {
  std::vector<std::byte> out;
  for (auto s : frame.segments()) out.insert(out.end(), s.begin(), s.end());
  return out;
}

std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// A call frame whose body is written by hand.
std::vector<std::byte> rawFrame(std::uint8_t type, std::vector<std::byte> body) {
  const std::uint32_t length = static_cast<std::uint32_t>(body.size() + kFrameHeadBytes);
  std::vector<std::byte> out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>((length >> (8 * i)) & 0xFF));
  out.push_back(static_cast<std::byte>(type));
  for (int i = 0; i < 8; ++i) out.push_back(std::byte{0});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Reads the service's hello from `fd` and returns its challenge; none when something else came.
std::optional<Challenge> challengeFrom(int fd) {
  std::array<std::byte, kFrameLengthBytes> prefix{};
  if (recv(fd, prefix.data(), prefix.size(), MSG_WAITALL) != static_cast<ssize_t>(prefix.size())) return std::nullopt;
  auto length = frameLength(prefix, kMaxHelloFrameBytes);
  if (!length.isOk()) return std::nullopt;
  std::vector<std::byte> frame(*length);
  if (recv(fd, frame.data(), frame.size(), MSG_WAITALL) != static_cast<ssize_t>(frame.size())) return std::nullopt;
  auto head = parseFrame(Data::copying(frame));
  if (!head.isOk() || head->type != FrameType::hello) return std::nullopt;
  auto hello = decodeHello(head->body);
  if (!hello.isOk()) return std::nullopt;
  return hello->challenge;
}

std::vector<std::byte> answer(const Challenge& challenge) {
  return flatten(encodeHello(Hello{"QuorvelTestProtocol", kWireVersion, challenge}));
}

// Sends `bytes` whole on `fd`.
bool sendAll(int fd, const std::vector<std::byte>& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

struct HostileCase {
  std::string name;
  std::vector<std::byte> bytes;
  bool answerTheChallengeFirst = true;
  friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<HostileCase> hostileCases() {
  std::vector<HostileCase> cases;
  cases.push_back({"garbage", bytesOf({0xde, 0xad, 0xbe, 0xef, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}), false});
  cases.push_back({"length below the head", bytesOf({3, 0, 0, 0, 1, 0, 0}), false});
  cases.push_back({"a first frame longer than a hello", bytesOf({0x00, 0x20, 0x00, 0x00, 1}), false});
  cases.push_back({"length above the limit", bytesOf({0x01, 0x00, 0x00, 0x0D, 1})});
  cases.push_back({"call before hello", flatten(encodeCall(1, CallMessage{kAppend, false, {Value::ofInt64(1)}})), false});
  // Frames written before the service's hello cannot know its challenge.
  cases.push_back({"hello without the challenge", answer(Challenge{}), false});
  cases.push_back({"other protocol", flatten(encodeHello(Hello{"SomethingElse", kWireVersion, {}})), false});
  cases.push_back({"other wire version", flatten(encodeHello(Hello{"QuorvelTestProtocol", kWireVersion + 1, {}})), false});
  cases.push_back({"unknown selector", flatten(encodeCall(1, CallMessage{99, false, {}}))});
  cases.push_back({"wrong argument type", flatten(encodeCall(1, CallMessage{kAppend, false, {Value::ofString("1")}}))});
  cases.push_back({"reply flag of a one-way message", flatten(encodeCall(1, CallMessage{kAppend, true, {Value::ofInt64(1)}}))});
  cases.push_back({"object argument",
                   flatten(encodeCall(1, CallMessage{kEcho, true, {Value::ofObject(ArchivedObject("Evil"))}}))});
  cases.push_back({"identifier over 4 KiB",
                   flatten(encodeCall(1, CallMessage{kEcho, true, {Value::ofString(std::string(4097, 'a'))}}))});
  // echo:reply: with a text whose length runs past the frame.
  cases.push_back({"truncated text", rawFrame(2, bytesOf({0, 0, 1, 1, 5, 0xff, 0xff, 0, 0, 'a'}))});
  cases.push_back({"invalid UTF-8", rawFrame(2, bytesOf({0, 0, 1, 1, 5, 2, 0, 0, 0, 0xc3, 0x28}))});
  cases.push_back({"a second hello", answer(Challenge{})});
  cases.push_back({"a reply to the service", flatten(encodeReply(1, {Value()}))});
  cases.push_back({"frame cut short", bytesOf({40, 0, 0, 0, 2, 0, 0})});
  return cases;
}

class HostileClientTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileClientTest, ClosesTheConnectionAndKeepsServing) {
  RuntimeDir runtime;
  auto listener = Listener::forService("hostile.test");
  ASSERT_TRUE(listener.isOk()) << listener.status().toString();
  auto service = std::make_shared<TestService>();
  HandlerProbe ended;
  (*listener)->setAcceptHandler([&](Connection& c) {
    c.setExportedInterface(makeTestInterface());
    c.setExportedObject(service);
    c.setInvalidationHandler(ended.handler());
    return true;
  });
  (*listener)->resume();

  auto path = socketPathForService("hostile.test");
  auto raw = connectSocket(*path);
  ASSERT_TRUE(raw.isOk());
  if (GetParam().answerTheChallengeFirst) {
    const auto challenge = challengeFrom(raw->get());
    ASSERT_TRUE(challenge);
    ASSERT_TRUE(sendAll(raw->get(), answer(*challenge)));
  }
  ASSERT_TRUE(sendAll(raw->get(), GetParam().bytes));
  if (GetParam().name == "frame cut short") shutdown(raw->get(), SHUT_WR);
  ended.wait();
  // The service closed its end: after its hello comes end of file, or a reset when it left
  // our bytes unread.
  pollfd p{raw->get(), POLLIN, 0};
  char buffer[256];
  ssize_t n = 1;
  while (n > 0 && poll(&p, 1, 20000) == 1) n = read(raw->get(), buffer, sizeof buffer);
  EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n;
  EXPECT_EQ(ended.count(), 1);

  auto c = Connection::forService("hostile.test", [](const std::string& name) { return ServiceLauncher::connectToService(name); });
  c->setRemoteObjectInterface(makeTestInterface());
  c->resume();
  EXPECT_EQ(*Call(*c, kEcho, {Value::ofString("still here")}).outcome().values[0].asString(), "still here");
  c->invalidate();
}

INSTANTIATE_TEST_SUITE_P(Frames, HostileClientTest, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

struct ThrowingHandlerCase {
  std::string name;
  bool onAccept;  // else on the connection's end
};

// A handler that throws on the listener's loop fails only the connection it ran for: the error is
// logged and the next connection is served, after more such failures than admissions may wait.
TEST(ListenerLoopTest, AThrowingHandlerIsLoggedAndTheNextConnectionIsServed) {
  constexpr std::size_t kThrows = Listener::kMaxPendingAdmissions + 1;
  const std::vector<ThrowingHandlerCase> cases = {{"the accept handler", true}, {"an invalidation handler", false}};
  for (const ThrowingHandlerCase& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeDir runtime;
    std::mutex mutex;
    std::vector<std::string> failures;
    Logger::setSinkForTesting([&](const LogRecord& record) {
      std::lock_guard lock(mutex);
      if (record.message.starts_with("a handler of throwing.test")) failures.push_back(record.message);
    });
    auto listener = Listener::forService("throwing.test");
    ASSERT_TRUE(listener.isOk()) << listener.status().toString();
    auto service = std::make_shared<TestService>();
    // A client may connect twice for one call (it tries again once when a connection ends early).
    std::atomic<bool> failing = true;
    std::atomic<std::size_t> thrown = 0;
    (*listener)->setAcceptHandler([&](Connection& connection) {
      const auto fail = [&thrown] {
        ++thrown;
        throw std::runtime_error("no room for this one");
      };
      if (failing && c.onAccept) fail();
      connection.setExportedInterface(makeTestInterface());
      connection.setExportedObject(service);
      if (failing) connection.setInvalidationHandler(fail);
      return true;
    });
    (*listener)->resume();
    const auto connect = [] {
      auto connection = Connection::forService("throwing.test", [](const std::string& name) {
        return ServiceLauncher::connectToService(name);
      });
      connection->setRemoteObjectInterface(makeTestInterface());
      connection->resume();
      return connection;
    };
    for (std::size_t i = 0; i < kThrows; ++i) {
      SCOPED_TRACE(i);
      auto failing = connect();
      const Outcome outcome = Call(*failing, kEcho, {Value::ofString("first")}).outcome();
      // Refused at its accept, or served until it ends.
      EXPECT_EQ(outcome.replied, !c.onAccept) << outcome.error;
      failing->invalidate();
    }
    failing = false;
    auto served = connect();
    const Outcome outcome = Call(*served, kEcho, {Value::ofString("still here")}).outcome();
    ASSERT_TRUE(outcome.replied) << outcome.error;
    EXPECT_EQ(*outcome.values[0].asString(), "still here");
    served->invalidate();
    listener->reset();
    Logger::setSinkForTesting({});
    EXPECT_GE(thrown.load(), kThrows);
    EXPECT_EQ(failures, std::vector<std::string>(thrown.load(), "a handler of throwing.test failed: no room for this one"));
  }
}

enum class Speaker {
  theAdmittedProcess,     // answers the challenge itself
  framesBeforeAdmission,  // wrote its hello and a call before it was admitted
  aForkedChild,           // a child of the admitted process answers on its socket
};

struct SpeakerCase {
  std::string name;
  Speaker speaker;
  bool served;
};

// A process that connects, then becomes what the admission looks at (an exec, or a fork that
// keeps the socket), must not have the frames of another process served: only the admitted
// process can answer the challenge that follows the admission.
TEST(AdmissionBindsTheSpeakerTest, OnlyTheAdmittedProcessIsServed) {
  const std::vector<SpeakerCase> cases = {
      {"the admitted process", Speaker::theAdmittedProcess, true},
      {"frames written before the admission", Speaker::framesBeforeAdmission, false},
      {"a forked child answering", Speaker::aForkedChild, false},
  };
  for (const SpeakerCase& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeDir runtime;
    auto listener = Listener::forService("speaker.test");
    ASSERT_TRUE(listener.isOk()) << listener.status().toString();
    auto service = std::make_shared<TestService>();
    std::promise<void> admit;
    std::shared_future<void> admitted = admit.get_future().share();
    HandlerProbe ended;
    (*listener)->setAcceptHandler([&](Connection& connection) {
      connection.setExportedInterface(makeTestInterface());
      connection.setExportedObject(service);
      connection.setInvalidationHandler(ended.handler());
      // Held until the test lets it go, as a stopped engine would hold it.
      connection.setPeerCheck([admitted](int) {
        admitted.wait();
        return Status::ok();
      });
      return true;
    });
    (*listener)->resume();

    auto raw = connectSocket(*socketPathForService("speaker.test"));
    ASSERT_TRUE(raw.isOk());
    const std::vector<std::byte> call = flatten(encodeCall(7, CallMessage{kEcho, true, {Value::ofString("x")}}));
    if (c.speaker == Speaker::framesBeforeAdmission) {
      std::vector<std::byte> early = answer(Challenge{});
      early.insert(early.end(), call.begin(), call.end());
      ASSERT_TRUE(sendAll(raw->get(), early));
    }
    admit.set_value();

    if (c.speaker == Speaker::aForkedChild) {
      // Everything the child needs is made before the fork; it only reads, copies and writes.
      std::vector<std::byte> reply = answer(Challenge{});
      reply.insert(reply.end(), call.begin(), call.end());
      const std::size_t challengeAt = reply.size() - call.size() - kChallengeBytes;
      const int fd = raw->get();
      const pid_t child = fork();
      if (child == 0) {
        std::array<std::byte, kFrameLengthBytes + kMaxHelloFrameBytes> hello{};
        if (recv(fd, hello.data(), kFrameLengthBytes, MSG_WAITALL) != kFrameLengthBytes) _exit(1);
        const std::size_t length = static_cast<std::size_t>(hello[0]) | static_cast<std::size_t>(hello[1]) << 8;
        if (length > kMaxHelloFrameBytes) _exit(1);
        if (recv(fd, hello.data() + kFrameLengthBytes, length, MSG_WAITALL) != static_cast<ssize_t>(length)) _exit(1);
        const std::size_t have = kFrameLengthBytes + length;
        std::memcpy(reply.data() + challengeAt, hello.data() + have - kChallengeBytes, kChallengeBytes);
        _exit(send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply.size()) ? 0 : 2);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else if (c.speaker == Speaker::theAdmittedProcess) {
      const auto challenge = challengeFrom(raw->get());
      ASSERT_TRUE(challenge);
      std::vector<std::byte> reply = answer(*challenge);
      reply.insert(reply.end(), call.begin(), call.end());
      ASSERT_TRUE(sendAll(raw->get(), reply));
    }

    if (c.served) {
      // The reply to the call: a reply frame of its serial.
      std::array<std::byte, kFrameLengthBytes + kFrameHeadBytes> head{};
      ASSERT_EQ(recv(raw->get(), head.data(), head.size(), MSG_WAITALL), static_cast<ssize_t>(head.size()));
      EXPECT_EQ(head[kFrameLengthBytes], std::byte{3});
      EXPECT_EQ(head[kFrameLengthBytes + 1], std::byte{7});
      EXPECT_EQ(ended.count(), 0);
    } else {
      ended.wait();
      // Nothing but the service's hello reached the socket, then its end.
      std::array<char, 4096> rest{};
      ssize_t n = 1;
      std::size_t total = 0;
      while (n > 0) {
        n = recv(raw->get(), rest.data(), rest.size(), 0);
        if (n > 0) total += static_cast<std::size_t>(n);
      }
      EXPECT_LE(total, kFrameLengthBytes + kMaxHelloFrameBytes);
    }
  }
}

// The client's side of the same: whatever listens on the service's path passes the client's
// check, but a child that kept the listening socket may take the connection and answer. Only
// the process that listened, the one checked, is heard; the child learns nothing the client
// sends, and the refusal is logged once.
TEST(ClientBindsTheSpeakerTest, OnlyTheCheckedServiceIsHeard) {
  struct Case {
    std::string name;
    bool byChild;
  };
  const std::vector<Case> cases = {{"the process that listens", false}, {"a child that kept its socket", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeDir runtime;
    const sockaddr_un address = socketAddress(*socketPathForService("checked.test"));
    const UniqueFd listening(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listening.get(), 1), 0);
    // The service's hello; the client's answer to it is the same frame.
    const std::vector<std::byte> hello = answer(Challenge{});
    int heard[2];
    ASSERT_EQ(pipe2(heard, O_CLOEXEC), 0);
    pid_t child = -1;
    if (c.byChild) {
      // Everything the child needs is made before the fork; it only accepts, writes and copies.
      child = fork();
      if (child == 0) {
        const int fd = accept(listening.get(), nullptr, nullptr);
        if (fd < 0 || !sendAll(fd, hello)) _exit(1);
        std::array<char, 4096> buffer{};
        for (ssize_t n; (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
          if (write(heard[1], buffer.data(), static_cast<std::size_t>(n)) != n) _exit(2);
        }
        _exit(0);
      }
      ASSERT_GT(child, 0);
    }
    close(heard[1]);

    std::mutex mutex;
    std::vector<std::string> refusals;
    Logger::setSinkForTesting([&](const LogRecord& record) {
      std::lock_guard lock(mutex);
      if (record.message.starts_with("peer of checked.test")) refusals.push_back(record.message);
    });
    auto checked = std::make_shared<std::atomic<pid_t>>(0);
    HandlerProbe ended;
    auto client = Connection::forService("checked.test", [](const std::string& name) {
      return ServiceLauncher::connectToService(name);
    });
    client->setRemoteObjectInterface(makeTestInterface());
    client->setInvalidationHandler(ended.handler());
    client->setPeerCheck([checked](int fd) {
      ucred cred{};
      socklen_t length = sizeof cred;
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) *checked = cred.pid;
      return Status::ok();
    });
    Call call(*client, kEcho, {Value::ofString("the recording")});
    client->resume();

    if (c.byChild) {
      ended.wait();
      EXPECT_EQ(call.outcome().error,
                "The connection to service named checked.test was invalidated: its peer does not satisfy the code "
                "signing requirement.");
      std::array<char, 4096> buffer{};
      std::size_t total = 0;
      for (ssize_t n; (n = read(heard[0], buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(n);
      EXPECT_EQ(total, 0u) << "the child read what the client sent";
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      Logger::setSinkForTesting({});
      EXPECT_EQ(refusals, std::vector<std::string>{fmt::format(
                              "peer of checked.test refused: data from pid {}, not from the admitted peer (pid {})",
                              child, getpid())});
    } else {
      const UniqueFd fd(accept(listening.get(), nullptr, nullptr));
      ASSERT_TRUE(sendAll(fd.get(), hello));
      std::vector<std::byte> got(hello.size());
      ASSERT_EQ(recv(fd.get(), got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
      EXPECT_EQ(got, hello) << "the client answers the challenge";
      client->invalidate();
      EXPECT_EQ(call.outcome().error, "The connection to service named checked.test was invalidated.");
      Logger::setSinkForTesting({});
      EXPECT_TRUE(refusals.empty());
    }
    close(heard[0]);
    EXPECT_EQ(checked->load(), getpid()) << "the check looked at the process that listened";
  }
}

std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// A storm of connections from a client that the service refuses, while every check is slow: the
// service takes no more of them than its bound of pending admissions (the rest wait in the
// socket's backlog, costing it no descriptor), closes each refused one, logs fewer lines than
// refusals, drops unchecked those that hung up meanwhile, and answers the admitted client
// throughout.
TEST(ConnectionStormTest, ARefusedStormHoldsLittleAndTheAdmittedClientIsServed) {
  constexpr int kStorm = 1000;
  constexpr std::size_t kRing = 64;  // the storm's sockets open at once
  RuntimeDir runtime;
  auto listener = Listener::forService("storm.test");
  ASSERT_TRUE(listener.isOk()) << listener.status().toString();
  auto service = std::make_shared<TestService>();
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  // Connections the listener took, checks of the storm begun, and its connections that ended.
  struct Tally {
    std::mutex mutex;
    std::condition_variable changed;
    int accepted = 0;
    int checking = 0;
    int ended = 0;
  };
  auto tally = std::make_shared<Tally>();
  const auto waitFor = [&tally](const std::function<bool(const Tally&)>& done) {
    std::unique_lock lock(tally->mutex);
    return tally->changed.wait_for(lock, quorvel::test::kHangGuard, [&] { return done(*tally); });
  };
  (*listener)->setAcceptHandler([&service, opened, tally, self = getpid()](Connection& connection) {
    connection.setExportedInterface(makeTestInterface());
    connection.setExportedObject(service);
    connection.setPeerCheck([self, opened, tally](int fd) {
      ucred cred{};
      socklen_t length = sizeof cred;
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return Status(StatusCode::internal, "no peer");
      if (cred.pid == self) return Status::ok();
      {
        std::lock_guard lock(tally->mutex);
        ++tally->checking;
        tally->changed.notify_all();
      }
      opened.wait();  // a check that takes its time
      return Status(StatusCode::permissionDenied, "a stranger");
    });
    std::lock_guard lock(tally->mutex);
    if (tally->accepted++ > 0) {
      connection.setInvalidationHandler([tally] {
        std::lock_guard lock(tally->mutex);
        ++tally->ended;
        tally->changed.notify_all();
      });
    }
    tally->changed.notify_all();
    return true;
  });
  (*listener)->resume();
  std::mutex mutex;
  std::vector<std::string> lines;
  Logger::setSinkForTesting([&](const LogRecord& record) {
    std::lock_guard lock(mutex);
    if (record.message.starts_with("peer of storm.test refused")) lines.push_back(record.message);
  });

  auto app = Connection::forService("storm.test", [](const std::string& name) {
    return ServiceLauncher::connectToService(name);
  });
  app->setRemoteObjectInterface(makeTestInterface());
  app->resume();
  ASSERT_EQ(*Call(*app, kEcho, {Value::ofString("before")}).outcome().values[0].asString(), "before");
  const std::size_t before = openDescriptors();

  // The storm: connections made as fast as the backlog takes them, each closed 64 later; the
  // count of those the backlog took comes back through the pipe, and the last 64 stay open
  // until the test closes `go`.
  const sockaddr_un address = socketAddress(*socketPathForService("storm.test"));
  int made[2], go[2];
  ASSERT_EQ(pipe2(made, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
  const pid_t storm = fork();
  ASSERT_GE(storm, 0);
  if (storm == 0) {
    close(go[1]);
    std::array<int, kRing> ring{};
    ring.fill(-1);
    int connected = 0;
    for (int i = 0; i < kStorm; ++i) {
      int& slot = ring[static_cast<std::size_t>(i) % kRing];
      if (slot >= 0) close(slot);
      slot = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (slot < 0) _exit(1);
      if (connect(slot, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ++connected;
      } else if (errno != EAGAIN) {
        _exit(2);
      }
    }
    if (write(made[1], &connected, sizeof connected) != sizeof connected) _exit(3);
    char none;
    _exit(read(go[0], &none, 1) == 0 ? 0 : 4);
  }
  close(made[1]);
  close(go[0]);
  int connected = 0;
  ASSERT_EQ(read(made[0], &connected, sizeof connected), static_cast<ssize_t>(sizeof connected));
  close(made[0]);
  ASSERT_GT(static_cast<std::size_t>(connected), 2 * Listener::kMaxPendingAdmissions);
  // Every admission thread is held by a check of the storm.
  ASSERT_TRUE(waitFor([](const Tally& t) { return t.checking >= 4; }));

  // The app's calls are answered meanwhile.
  for (int i = 0; i < 10; ++i) {
    const std::string text = "during " + std::to_string(i);
    const Outcome echoed = Call(*app, kEcho, {Value::ofString(text)}).outcome();
    ASSERT_TRUE(echoed.replied) << echoed.error;
    EXPECT_EQ(*echoed.values[0].asString(), text);
  }
  EXPECT_LE((*listener)->counters().pendingAdmissions, Listener::kMaxPendingAdmissions);
  // Each pending admission holds its socket and the copy its check looks at; and `go` is open.
  EXPECT_LE(openDescriptors(), before + 2 * Listener::kMaxPendingAdmissions + 1);

  // The storm ends; then its checks do.
  close(go[1]);
  int status = 0;
  ASSERT_EQ(waitpid(storm, &status, 0), storm);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  open.set_value();
  ASSERT_TRUE(waitFor([connected](const Tally& t) { return t.accepted == connected + 1 && t.ended == connected; }));
  Logger::setSinkForTesting({});
  const Listener::Counters after = (*listener)->counters();
  EXPECT_EQ(after.pendingAdmissions, 0u);
  EXPECT_GE(after.peakPendingAdmissions, 4u);
  EXPECT_LE(after.peakPendingAdmissions, Listener::kMaxPendingAdmissions);
  // Only those taken while the checks waited were checked; the others had hung up by then.
  EXPECT_GE(after.refused, 4u);
  EXPECT_LE(after.refused, Listener::kMaxPendingAdmissions);
  EXPECT_EQ(lines, std::vector<std::string>{"peer of storm.test refused: a stranger"});
  EXPECT_LE(openDescriptors(), before);
  ASSERT_EQ(*Call(*app, kEcho, {Value::ofString("after")}).outcome().values[0].asString(), "after");
  app->invalidate();
}

// An app bundle holding the test service as its one XPC service.
class LaunchedServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path xpc = app_ / "Contents" / "XPCServices" / "TestService.xpc" / "Contents";
    fs::create_directories(xpc / "MacOS");
    fs::copy_file(QUORVEL_TEST_SERVICE_PATH, xpc / "MacOS" / "test_service");
    std::ofstream(xpc / "Info.json") << R"({"CFBundleIdentifier": "launch.test.engine", "CFBundleExecutable": "test_service"})";
  }

  // `ended`, when given, learns of the connection's invalidation.
  std::shared_ptr<Connection> connect(HandlerProbe* ended = nullptr) {
    auto c = Connection::forService("launch.test.engine", [app = app_.string()](const std::string& name) {
      return ServiceLauncher::connectOrLaunch(name, app);
    });
    c->setRemoteObjectInterface(makeTestInterface());
    c->setInterruptionHandler(interrupted_.handler());
    if (ended != nullptr) c->setInvalidationHandler(ended->handler());
    c->resume();
    return c;
  }

  RuntimeDir runtime_;
  quorvel::test::TempDir bundleRoot_;
  fs::path app_ = bundleRoot_ / "Test.app";
  HandlerProbe interrupted_;
};

TEST_F(LaunchedServiceTest, KillingTheServiceInterruptsAndTheNextConnectionRelaunchesIt) {
  auto c = connect();
  Outcome pid = Call(*c, kPid).outcome();
  ASSERT_TRUE(pid.replied) << pid.error;
  const pid_t first = static_cast<pid_t>(pid.values[0].asNumber()->int64Value());
  EXPECT_NE(first, getpid());
  Call a(*c, kHold), b(*c, kHold);
  ASSERT_TRUE(Call(*c, kCount).outcome().replied);

  ASSERT_EQ(kill(first, SIGKILL), 0);
  interrupted_.wait();
  EXPECT_EQ(a.outcome().error, "The connection to service named launch.test.engine was interrupted.");
  EXPECT_EQ(b.outcome().error, "The connection to service named launch.test.engine was interrupted.");
  drain(*c);
  EXPECT_EQ(a.runs->load(), 1);
  EXPECT_EQ(b.runs->load(), 1);
  EXPECT_EQ(interrupted_.count(), 1);
  c->invalidate();

  // The killed service left its socket file behind; the launcher replaces it.
  HandlerProbe ended;
  auto d = connect(&ended);
  Outcome again = Call(*d, kPid).outcome();
  ASSERT_TRUE(again.replied) << again.error;
  const pid_t second = static_cast<pid_t>(again.values[0].asNumber()->int64Value());
  EXPECT_NE(second, first);
  d->invalidate();
  // Done with before the test ends, so that the IPC thread is idle when the process exits.
  ended.wait();
  kill(second, SIGKILL);
}

// Each kill is followed at once by a new connection, which may reach the dying service while its
// socket still listens: that connection ends before its handshake, and connecting again starts
// the service anew.
TEST_F(LaunchedServiceTest, EveryKilledServiceIsStartedAgainByTheNextConnection) {
  pid_t previous = 0;
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    HandlerProbe ended;
    auto c = connect(&ended);
    Outcome pid = Call(*c, kPid).outcome();
    ASSERT_TRUE(pid.replied) << pid.error;
    const pid_t service = static_cast<pid_t>(pid.values[0].asNumber()->int64Value());
    EXPECT_NE(service, previous);
    previous = service;
    c->invalidate();
    ended.wait();
    ASSERT_EQ(kill(service, SIGKILL), 0);
  }
}

TEST_F(LaunchedServiceTest, NoMatchingServiceInTheBundle) {
  auto r = ServiceLauncher::connectOrLaunch("other.engine", app_.string());
  ASSERT_FALSE(r.isOk());
  EXPECT_EQ(r.status().code(), StatusCode::notFound);
  EXPECT_EQ(r.status().message(),
            "no service named other.engine in \"" + (app_ / "Contents" / "XPCServices").string() + "\"");
}

TEST_F(LaunchedServiceTest, RelativeBundlePathIsRefused) {
  auto r = ServiceLauncher::connectOrLaunch("launch.test.engine", "Test.app");
  ASSERT_FALSE(r.isOk());
  EXPECT_EQ(r.status().message(), "the app bundle path is not absolute");
}

TEST(SocketDirectoryTest, IsCreatedPrivateAndRefusedWhenNot) {
  RuntimeDir runtime;
  auto folder = runtimeSocketDirectory();
  ASSERT_TRUE(folder.isOk()) << folder.status().toString();
  struct stat st {};
  ASSERT_EQ(lstat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  chmod(folder->c_str(), 0755);
  auto open = runtimeSocketDirectory();
  ASSERT_FALSE(open.isOk());
  EXPECT_EQ(open.status().message(), "\"" + *folder + "\" is open to other users (mode 755)");

  fs::remove(*folder);
  fs::create_directory_symlink("/tmp", *folder);
  auto link = runtimeSocketDirectory();
  ASSERT_FALSE(link.isOk());
  EXPECT_EQ(link.status().message(), "\"" + *folder + "\" is not a folder");
}

TEST(SocketDirectoryTest, NeedsAnAbsoluteRuntimeDirAndAPlainShortName) {
  RuntimeDir runtime;
  EXPECT_EQ(socketPathForService("../x").status().code(), StatusCode::invalidArgument);
  EXPECT_EQ(socketPathForService("a/b").status().code(), StatusCode::invalidArgument);
  EXPECT_EQ(socketPathForService(std::string(150, 'a')).status().message(),
            "socket path \"" + (runtime.path() / "quorvel" / std::string(150, 'a')).string() + "\" is too long");
  EXPECT_TRUE(socketPathForService("local.brenik.quorvel.engine").isOk());
  setenv("XDG_RUNTIME_DIR", "relative", 1);
  EXPECT_EQ(socketPathForService("x").status().message(), "XDG_RUNTIME_DIR is not set to an absolute path");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(socketPathForService("x").status().code(), StatusCode::failedPrecondition);
}

}  // namespace
}  // namespace quorvel::ipc::test
