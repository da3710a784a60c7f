// A service on a real socket path: hostile bytes close the connection, a killed service
// interrupts its clients, and the launcher starts the service from the app bundle.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "ipc_test_util.h"
#include "platform/ipc/listener.h"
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
