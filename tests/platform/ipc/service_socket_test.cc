// A service on a real socket path: hostile bytes close the connection, a killed service
// interrupts its clients, and the launcher starts the service from the app bundle.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

std::vector<std::byte> helloThen(std::vector<std::byte> rest) {
  auto out = flatten(encodeHello(Hello{"QuorvelTestProtocol", kWireVersion}));
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

struct HostileCase {
  std::string name;
  std::vector<std::byte> bytes;
  friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<HostileCase> hostileCases() {
  std::vector<HostileCase> cases;
  cases.push_back({"garbage", bytesOf({0xde, 0xad, 0xbe, 0xef, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88})});
  cases.push_back({"length below the head", bytesOf({3, 0, 0, 0, 1, 0, 0})});
  cases.push_back({"length above the limit", bytesOf({0x01, 0x00, 0x00, 0x0D, 1})});
  cases.push_back({"call before hello", flatten(encodeCall(1, CallMessage{kAppend, false, {Value::ofInt64(1)}}))});
  cases.push_back({"other protocol", flatten(encodeHello(Hello{"SomethingElse", kWireVersion}))});
  cases.push_back({"other wire version", flatten(encodeHello(Hello{"QuorvelTestProtocol", kWireVersion + 1}))});
  cases.push_back({"unknown selector", helloThen(flatten(encodeCall(1, CallMessage{99, false, {}})))});
  cases.push_back({"wrong argument type",
                   helloThen(flatten(encodeCall(1, CallMessage{kAppend, false, {Value::ofString("1")}})))});
  cases.push_back({"reply flag of a one-way message",
                   helloThen(flatten(encodeCall(1, CallMessage{kAppend, true, {Value::ofInt64(1)}})))});
  cases.push_back({"object argument",
                   helloThen(flatten(encodeCall(1, CallMessage{kEcho, true, {Value::ofObject(ArchivedObject("Evil"))}})))});
  cases.push_back({"identifier over 4 KiB",
                   helloThen(flatten(encodeCall(1, CallMessage{kEcho, true, {Value::ofString(std::string(4097, 'a'))}})))});
  // echo:reply: with a text whose length runs past the frame.
  cases.push_back({"truncated text", helloThen(rawFrame(2, bytesOf({0, 0, 1, 1, 5, 0xff, 0xff, 0, 0, 'a'})))});
  cases.push_back({"invalid UTF-8", helloThen(rawFrame(2, bytesOf({0, 0, 1, 1, 5, 2, 0, 0, 0, 0xc3, 0x28})))});
  cases.push_back({"a second hello", helloThen(flatten(encodeHello(Hello{"QuorvelTestProtocol", kWireVersion})))});
  cases.push_back({"a reply to the service", helloThen(flatten(encodeReply(1, {Value()})))});
  cases.push_back({"frame cut short", helloThen(bytesOf({40, 0, 0, 0, 2, 0, 0}))});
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
  const auto& bytes = GetParam().bytes;
  ASSERT_EQ(send(raw->get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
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

// An app bundle holding the test service as its one XPC service.
class LaunchedServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path xpc = app_ / "Contents" / "XPCServices" / "TestService.xpc" / "Contents";
    fs::create_directories(xpc / "MacOS");
    fs::copy_file(QUORVEL_TEST_SERVICE_PATH, xpc / "MacOS" / "test_service");
    std::ofstream(xpc / "Info.json") << R"({"CFBundleIdentifier": "launch.test.engine", "CFBundleExecutable": "test_service"})";
  }

  std::shared_ptr<Connection> connect() {
    auto c = Connection::forService("launch.test.engine", [app = app_.string()](const std::string& name) {
      return ServiceLauncher::connectOrLaunch(name, app);
    });
    c->setRemoteObjectInterface(makeTestInterface());
    c->setInterruptionHandler(interrupted_.handler());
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
  auto d = connect();
  Outcome again = Call(*d, kPid).outcome();
  ASSERT_TRUE(again.replied) << again.error;
  const pid_t second = static_cast<pid_t>(again.values[0].asNumber()->int64Value());
  EXPECT_NE(second, first);
  d->invalidate();
  kill(second, SIGKILL);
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
