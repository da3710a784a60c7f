#include "platform/codesign/peer_admission.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/unique_fd.h"
#include "platform/codesign/bundle_signer.h"
#include "platform/codesign/certificate_fields.h"
#include "platform/codesign/peer_verdict_cache.h"
#include "support/signing_fixtures.h"
#include "support/temp_dir.h"

namespace quorvel::codesign {
namespace {

namespace fs = std::filesystem;
using test::CertificateSpec;
using test::TestCertificate;

constexpr uid_t kNobody = 65534;
constexpr const char* kAppID = "local.test.quorvel";

// Every bundle the table runs, signed once for the whole suite.
struct Fixtures {
  test::TempDir dir;
  TestCertificate developer = TestCertificate::selfSigned(CertificateSpec("Developer"));
  TestCertificate stranger = TestCertificate::selfSigned(CertificateSpec("Stranger"));
  TestCertificate root = TestCertificate::selfSigned(CertificateSpec("Root").authority());
  TestCertificate intermediate = TestCertificate::issuedBy(
      root, CertificateSpec("Intermediate").marker(kDeveloperIdIntermediateMarker).authority());
  // Expired: an installed app keeps working after its certificate runs out.
  TestCertificate teamLeaf = TestCertificate::issuedBy(
      intermediate, CertificateSpec("Team").unit("ABCDE12345").marker(kDeveloperIdLeafMarker).expiredYesterday());

  Fixtures() {
    // The nobody row executes these files.
    fs::permissions(dir.path(), fs::perms(0755));
    const SigningIdentity developerId = developer.identity(dir / "keys/developer");
    const SigningIdentity strangerId = stranger.identity(dir / "keys/stranger");
    const SigningIdentity teamId = teamLeaf.identity(dir / "keys/team", {&intermediate});
    make("Genuine.app", kAppID, &developerId);
    make("Host.app", std::string(kAppID) + ".testhost", &developerId);
    make("Unsigned.app", kAppID, nullptr, /*sign=*/false);
    make("AdHoc.app", kAppID, nullptr);
    make("Stranger.app", kAppID, &strangerId);
    make("Tampered.app", kAppID, &developerId);
    std::ofstream(executable("Tampered.app"), std::ios::app) << "patched";
    make("Other.app", "local.test.other", &developerId);
    make("Team.app", kAppID, &teamId);
    make("TeamHost.app", std::string(kAppID) + ".testhost", &teamId);
  }

  // A shared library every bundle carries, which the admission hashes too.
  static constexpr const char* kLibrary = "Contents/Frameworks/libpeer.so.1";

  void make(const std::string& name, const std::string& identifier, const SigningIdentity* identity, bool sign = true) {
    test::makeBundle(dir / name, identifier, QUORVEL_ADMISSION_PEER);
    fs::create_directories((dir / name / kLibrary).parent_path());
    std::ofstream(dir / name / kLibrary) << "a library";
    if (sign) {
      EXPECT_TRUE(signBundle(dir / name, identity).isOk()) << name;
    }
  }
  fs::path executable(const std::string& bundle) const {
    return dir / bundle / "Contents/MacOS" / fs::path(QUORVEL_ADMISSION_PEER).filename();
  }
  std::string leafRequirement() const {
    return std::string("(identifier \"") + kAppID + "\" or identifier \"" + kAppID +
           ".testhost\") and certificate leaf = H\"" + developer.sha1Hex() + "\"";
  }
  std::string teamRequirement() const {
    return std::string("identifier \"") + kAppID +
           "\" and anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] and certificate "
           "leaf[field.1.2.840.113635.100.6.1.13] and certificate leaf[subject.OU] = \"ABCDE12345\"";
  }
};

// A listening socket in the abstract namespace, so a peer of another uid can reach it.
class Listener {
 public:
  Listener() : name_("quorvel-admission-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)) {
    fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name_.data(), name_.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_.get(), 1) != 0) {
      ADD_FAILURE() << "listen: " << std::strerror(errno);
    }
  }
  const std::string& name() const { return name_; }

  // The connection of `pid`, or none when it ended without connecting (no timeout involved).
  UniqueFd acceptFrom(pid_t pid) {
    const UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    pollfd fds[] = {{fd_.get(), POLLIN, 0}, {exited.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 1 || !(fds[0].revents & POLLIN)) return {};
    return UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  static inline std::atomic<int> counter_{0};
  std::string name_;
  UniqueFd fd_;
};

// `mapped`: a file the peer maps executable before it connects.
pid_t spawn(const fs::path& executable, const std::string& socketName, std::vector<std::string> environment,
            bool asNobody, const std::string& mapped = {}) {
  environment.push_back("PATH=/usr/bin:/bin");
  const std::string program = executable.string();
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(socketName.c_str())};
  if (!mapped.empty()) argv.push_back(const_cast<char*>(mapped.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// Starts the peer `executable`, runs `check` on its connection and waits for the peer to end.
// `pid` receives the peer's pid.
Status checkPeer(const fs::path& executable, const std::function<Status(int)>& check, pid_t& pid,
                 const std::vector<std::string>& environment = {}, bool asNobody = false) {
  Listener listener;
  pid = spawn(executable, listener.name(), environment, asNobody);
  EXPECT_GT(pid, 0);
  UniqueFd connection = listener.acceptFrom(pid);
  EXPECT_TRUE(connection.isValid()) << "the peer did not connect";
  const Status status = check(connection.get());
  connection.reset();
  int wait = 0;
  EXPECT_EQ(::waitpid(pid, &wait, 0), pid);
  EXPECT_TRUE(WIFEXITED(wait) && WEXITSTATUS(wait) == 0) << wait;
  return status;
}

struct AdmissionCase {
  std::string name;
  std::string bundle;
  std::string requirement;
  // Empty when admitted; else the reason after "client pid <n>: ".
  std::string refusal;
  bool trustTestRoot = false;
  std::vector<std::string> environment = {};
  bool asNobody = false;
  // The refusal comes before the peer is looked at, so it names no pid.
  bool namesPid = true;
};

TEST(PeerAdmissionTest, AdmitsOnlyTheGenuineSignedClient) {
  const Fixtures f;
  const std::string leaf = f.leafRequirement();
  const std::string team = f.teamRequirement();
  const std::string unsatisfied = "\" does not satisfy the requirement";
  const std::vector<AdmissionCase> cases = {
      {"genuine app, leaf form", "Genuine.app", leaf, ""},
      {"test host, leaf form", "Host.app", leaf, ""},
      {"genuine app, team form", "Team.app", team, "", true},
      {"test host, team form", "TeamHost.app", team, "the client \"local.test.quorvel.testhost" + unsatisfied, true},
      {"team form without a trust anchor in the build", "Team.app", team, "the client \"local.test.quorvel" + unsatisfied},
      {"unsigned copy", "Unsigned.app", leaf, "the client's bundle \"" + (f.dir / "Unsigned.app").string() + "\" is not signed"},
      {"ad hoc copy", "AdHoc.app", leaf, "the client's bundle \"" + (f.dir / "AdHoc.app").string() + "\" is not signed"},
      {"another leaf", "Stranger.app", leaf, "the client \"local.test.quorvel" + unsatisfied},
      {"tampered executable", "Tampered.app", leaf, "the client's executable does not match its signature"},
      {"right certificate, wrong identifier", "Other.app", leaf, "the client \"local.test.other" + unsatisfied},
      {"never", "Genuine.app", "never", "the client \"local.test.quorvel" + unsatisfied},
      {"malformed requirement", "Genuine.app", "identifier", "invalid requirement at offset 10: expected a quoted identifier",
       false, {}, false, /*namesPid=*/false},
      {"loader variable", "Genuine.app", leaf, "the client started with LD_LIBRARY_PATH set", false,
       {"LD_LIBRARY_PATH=/nonexistent"}},
      {"another uid", "Genuine.app", leaf, "the client runs as uid 65534", false, {}, /*asNobody=*/true},
  };
  const TrustAnchors testRoot = TrustAnchors::fromPem(f.root.pem()).value();
  for (const AdmissionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only root can start a peer of another uid; CI runs as root.
    if (c.asNobody && ::geteuid() != 0) continue;
    const PeerAdmission admission(c.requirement, c.trustTestRoot ? testRoot : TrustAnchors());
    pid_t pid = 0;
    const Status status = checkPeer(f.executable(c.bundle), admission, pid, c.environment, c.asNobody);

    if (c.refusal.empty()) {
      EXPECT_TRUE(status.isOk()) << status.toString();
      continue;
    }
    const std::string message = c.namesPid ? "client pid " + std::to_string(pid) + ": " + c.refusal : c.refusal;
    EXPECT_EQ(status, Status(StatusCode::permissionDenied, message));
  }
}

struct ExpectationCase {
  std::string name;
  std::string bundle;
  // The bundle whose executable the check expects.
  std::string expected;
  // Empty when accepted; else the reason after "engine pid <n>: ".
  std::string refusal;
};

TEST(PeerAdmissionTest, AcceptsOnlyTheExecutableItExpects) {
  const Fixtures f;
  const Requirement requirement = Requirement::parse(std::string("identifier \"") + kAppID + "\"").value();
  const auto expected = [&f](const std::string& bundle) { return fs::canonical(f.executable(bundle)); };
  const std::vector<ExpectationCase> cases = {
      {"the one expected", "Genuine.app", "Genuine.app", ""},
      {"the executable of another bundle", "Stranger.app", "Genuine.app",
       "expected the engine \"" + expected("Genuine.app").string() + "\", found \"" +
           expected("Stranger.app").string() + "\""},
      {"changed after signing", "Tampered.app", "Tampered.app", "the engine's executable does not match its signature"},
      {"unsigned", "Unsigned.app", "Unsigned.app",
       "the engine's bundle \"" + fs::canonical(f.dir / "Unsigned.app").string() + "\" is not signed"},
      {"another identifier", "Other.app", "Other.app", "the engine \"local.test.other\" does not satisfy the requirement"},
  };
  for (const ExpectationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PeerExpectation expectation{.role = "engine", .executable = expected(c.expected)};
    pid_t pid = 0;
    const Status status = checkPeer(
        f.executable(c.bundle), [&](int fd) { return admitPeer(fd, requirement, TrustAnchors(), expectation); }, pid);
    if (c.refusal.empty()) {
      EXPECT_TRUE(status.isOk()) << status.toString();
    } else {
      EXPECT_EQ(status, Status(StatusCode::permissionDenied, "engine pid " + std::to_string(pid) + ": " + c.refusal));
    }
  }
}

TEST(PeerAdmissionTest, ALibraryChangedSinceTheLastCheckIsRefused) {
  const Fixtures f;
  const Requirement requirement = Requirement::parse("always").value();
  const fs::path library = f.dir / "Genuine.app" / Fixtures::kLibrary;
  FileDigestCache digests;
  const PeerExpectation expectation{.role = "engine", .executable = std::nullopt, .libraryDigests = &digests, .verdicts = nullptr};
  const auto check = [&](int fd) { return admitPeer(fd, requirement, TrustAnchors(), expectation); };
  pid_t pid = 0;
  ASSERT_TRUE(checkPeer(f.executable("Genuine.app"), check, pid).isOk());
  ASSERT_TRUE(checkPeer(f.executable("Genuine.app"), check, pid).isOk()) << "the kept digest still matches";

  std::ofstream(library, std::ios::app) << "patched";
  const Status changed = checkPeer(f.executable("Genuine.app"), check, pid);
  EXPECT_EQ(changed, Status(StatusCode::permissionDenied, "engine pid " + std::to_string(pid) + ": the engine's library \"" +
                                                              std::string(Fixtures::kLibrary) + "\" does not match its signature"))
      << changed.toString();
}

// A verdict holds for the process it judged while that runs the same executable: a change to its
// bundle since is seen by a check without the verdicts, and by a new process.
TEST(PeerAdmissionTest, AVerdictIsKeptForTheProcessItJudged) {
  struct Case {
    std::string name;
    std::string bundle;
    std::function<void(const Fixtures&)> change;
    bool admitted;
  };
  const std::vector<Case> cases = {
      {"an admission outlives a signature broken since", "Genuine.app",
       [](const Fixtures& f) {
         std::ofstream(f.dir / "Genuine.app/Contents/_CodeSignature/CodeResources.json", std::ios::app) << ' ';
       },
       true},
      {"a refusal outlives a signature made since", "Unsigned.app",
       [](const Fixtures& f) {
         const SigningIdentity developer = f.developer.identity(f.dir / "keys/developer");
         EXPECT_TRUE(signBundle(f.dir / "Unsigned.app", &developer).isOk());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fixtures f;
    const Requirement requirement = Requirement::parse("always").value();
    PeerVerdictCache verdicts;
    const PeerExpectation kept{.role = "engine", .executable = std::nullopt, .libraryDigests = nullptr, .verdicts = &verdicts};
    const PeerExpectation none{.role = "engine", .executable = std::nullopt, .libraryDigests = nullptr, .verdicts = nullptr};
    const auto check = [&](int fd, const PeerExpectation& expectation) {
      return admitPeer(fd, requirement, TrustAnchors(), expectation);
    };
    Listener listener;
    const pid_t pid = spawn(f.executable(c.bundle), listener.name(), {}, /*asNobody=*/false);
    ASSERT_GT(pid, 0);
    UniqueFd connection = listener.acceptFrom(pid);
    ASSERT_TRUE(connection.isValid());
    const Status first = check(connection.get(), kept);
    EXPECT_EQ(first.isOk(), c.admitted) << first.toString();

    c.change(f);
    EXPECT_EQ(check(connection.get(), kept), first) << "the kept verdict";
    EXPECT_NE(check(connection.get(), none).isOk(), c.admitted) << "judged anew";
    connection.reset();
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    pid_t next = 0;
    EXPECT_NE(checkPeer(f.executable(c.bundle), [&](int fd) { return check(fd, kept); }, next).isOk(), c.admitted)
        << "a new process is judged anew";
  }
}

// A peer that has gone says nothing of who it was: the caller may connect again.
TEST(PeerAdmissionTest, APeerThatEndedIsUnavailableRatherThanRefused) {
  Listener listener;
  const pid_t pid = spawn(QUORVEL_ADMISSION_PEER, listener.name(), {}, /*asNobody=*/false);
  ASSERT_GT(pid, 0);
  UniqueFd connection = listener.acceptFrom(pid);
  ASSERT_TRUE(connection.isValid());
  ASSERT_EQ(::shutdown(connection.get(), SHUT_WR), 0);  // the peer reads EOF and exits
  // Not reaped yet: a zombie, whose pid nobody else can take.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);

  const Status status = admitPeer(connection.get(), Requirement::parse("always").value());
  EXPECT_EQ(status, Status(StatusCode::unavailable, "client pid " + std::to_string(pid) + ": the client ended during the check"))
      << status.toString();
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
}

// Both directions of a connection: the service's admission of a client, the client's check of
// its service.
struct Direction {
  std::string role;
  std::function<Status(int)> check;
};

std::vector<Direction> bothDirections() {
  auto admission = std::make_shared<PeerAdmission>("always", TrustAnchors());
  const Requirement always = Requirement::parse("always").value();
  return {
      {"client", [admission](int fd) { return (*admission)(fd); }},
      {"engine", [always](int fd) {
         return admitPeer(fd, always, TrustAnchors(),
                          {.role = "engine", .executable = std::nullopt, .libraryDigests = nullptr, .verdicts = nullptr});
       }},
  };
}

// The peer runs the code it mapped, whatever its bundle holds on disk by the time it is checked:
// a library swapped for the start and put back is refused.
TEST(PeerAdmissionTest, RefusesAPeerWhoseMappedLibraryIsNotTheVerifiedFile) {
  struct Case {
    std::string name;
    // Called before the peer starts, and after it mapped the library; `restore` returns the
  // refusal's start after "the <role>'s ", none for an admission.
    std::function<void(const fs::path& library)> swap;
    std::function<std::string(const fs::path& library)> restore;
  };
  const auto putBack = [](const fs::path& library) { fs::rename(library.string() + ".genuine", library); };
  const std::vector<Case> cases = {
      {"the genuine library", [](const fs::path&) {}, [](const fs::path&) { return std::string(); }},
      {"swapped and put back, the shim deleted",
       [](const fs::path& library) {
         fs::rename(library, library.string() + ".genuine");
         std::ofstream(library) << "a shim";
       },
       [&](const fs::path& library) {
         putBack(library);
         return "code \"" + library.string() + "\" was deleted after it was loaded";
       }},
      {"swapped and put back, the shim kept elsewhere",
       [](const fs::path& library) {
         fs::rename(library, library.string() + ".genuine");
         std::ofstream(library) << "a shim";
       },
       [&](const fs::path& library) {
         // In a folder anyone may write to, wherever the temporary folder is.
         const fs::path shims = library.parent_path().parent_path().parent_path().parent_path() / "shims";
         fs::create_directory(shims);
         fs::permissions(shims, fs::perms::all);
         const fs::path kept = shims / "libshim.so";
         fs::rename(library, kept);
         putBack(library);
         return "code \"" + kept.string() + "\" is neither signed nor a system file: \"";
       }},
  };
  for (const Direction& direction : bothDirections()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(direction.role + ": " + c.name);
      const Fixtures f;
      const fs::path library = fs::canonical(f.dir / "Genuine.app" / Fixtures::kLibrary);
      c.swap(library);
      Listener listener;
      const pid_t pid = spawn(f.executable("Genuine.app"), listener.name(), {}, /*asNobody=*/false, library.string());
      ASSERT_GT(pid, 0);
      UniqueFd connection = listener.acceptFrom(pid);
      ASSERT_TRUE(connection.isValid()) << "the peer did not connect";
      const std::string refusal = c.restore(library);
      const Status status = direction.check(connection.get());
      if (refusal.empty()) {
        EXPECT_TRUE(status.isOk()) << status.toString();
      } else {
        EXPECT_EQ(status.code(), StatusCode::permissionDenied);
        EXPECT_THAT(status.message(), ::testing::StartsWith(direction.role + " pid " + std::to_string(pid) + ": the " +
                                                            direction.role + "'s " + refusal));
      }
      connection.reset();
      int wait = 0;
      EXPECT_EQ(::waitpid(pid, &wait, 0), pid);
      EXPECT_TRUE(WIFEXITED(wait) && WEXITSTATUS(wait) == 0) << wait;
    }
  }
}

// A preloaded library that writes over its LD_PRELOAD entry and moves its code into anonymous
// memory leaves no name of its own to read: its code without a file refuses the engine, which
// never makes such code; a client's system libraries may.
TEST(PeerAdmissionTest, RefusesAnEngineRunningCodeWithNoFileBehindIt) {
  const Fixtures f;
  const Requirement requirement = Requirement::parse(f.leafRequirement()).value();
  PeerExpectation expectation;
  expectation.role = "engine";
  pid_t pid = 0;
  const Status status = checkPeer(
      f.executable("Genuine.app"), [&](int fd) { return admitPeer(fd, requirement, TrustAnchors(), expectation); }, pid,
                                  {std::string("LD_PRELOAD=") + QUORVEL_HIDING_SHIM,
                                   // A sanitizer runtime would refuse to come second otherwise.
                                   "ASAN_OPTIONS=verify_asan_link_order=0"});
  EXPECT_EQ(status.code(), StatusCode::permissionDenied);
  EXPECT_THAT(status.message(), ::testing::StartsWith("engine pid " + std::to_string(pid) +
                                                      ": the engine runs code with no file behind it at "))
      << status.toString();
}

// A process that traces the peer reads all it reads and writes: the peer is refused while it is
// traced, and admitted again once the tracer has gone.
TEST(PeerAdmissionTest, RefusesATracedPeer) {
  for (const Direction& direction : bothDirections()) {
    SCOPED_TRACE(direction.role);
    const Fixtures f;
    Listener listener;
    const pid_t pid = spawn(f.executable("Genuine.app"), listener.name(), {}, /*asNobody=*/false);
    ASSERT_GT(pid, 0);
    UniqueFd connection = listener.acceptFrom(pid);
    ASSERT_TRUE(connection.isValid());

    int attached[2];
    int release[2];
    ASSERT_EQ(::pipe2(attached, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const pid_t tracer = ::fork();
    ASSERT_GE(tracer, 0);
    if (tracer == 0) {
      // Attached without stopping the peer; the peer is let go when the tracer exits.
      ::close(attached[0]);
      ::close(release[1]);
      const char ok = ::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0 ? 1 : 0;
      char ignored;
      if (::write(attached[1], &ok, 1) != 1 || ::read(release[0], &ignored, 1) < 0) ::_exit(1);
      ::_exit(0);
    }
    ::close(attached[1]);
    ::close(release[0]);
    char ok = 0;
    ASSERT_EQ(::read(attached[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1) << "could not attach";
    const Status traced = direction.check(connection.get());
    EXPECT_EQ(traced, Status(StatusCode::permissionDenied, direction.role + " pid " + std::to_string(pid) + ": the " +
                                                               direction.role + " is traced by pid " + std::to_string(tracer)))
        << traced.toString();
    ::close(release[1]);
    ::close(attached[0]);
    ASSERT_EQ(::waitpid(tracer, nullptr, 0), tracer);
    const Status untraced = direction.check(connection.get());
    EXPECT_TRUE(untraced.isOk()) << untraced.toString();

    connection.reset();
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  }
}

TEST(PeerAdmissionTest, RefusesASocketWithoutPeer) {
  const UniqueFd notASocket(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const Status status = admitPeer(notASocket.get(), Requirement::parse("always").value());
  EXPECT_EQ(status.code(), StatusCode::permissionDenied);
  EXPECT_EQ(status.message(), "could not read the peer's credentials: Socket operation on non-socket");
}

}  // namespace
}  // namespace quorvel::codesign
