/*
 * Tests that AdmissionBroker::start runs the given check on each socket passed to check() and
 * hands back that check's Status unchanged. The check runs outside the test process: its _exit
 * leaves the test running and turns every later check into an unavailable status. Checks do not
 * wait on one another. A broker started before Sandbox::apply can still read another process's
 * executable after the starter has lost that right.
 */
#include "engine/admission_broker.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/sandbox.h"
#include "platform/base/unique_fd.h"

namespace quorvel {
namespace {

struct SocketPair {
  SocketPair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      ours.reset(fds[0]);
      peer.reset(fds[1]);
    }
  }
  UniqueFd ours;
  UniqueFd peer;
};

// For a socketpair both ends report the process that created it, so either end yields getpid(); -1
// when getsockopt fails, such as on an fd that is no socket.
pid_t peerPid(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 ? cred.pid : -1;
}

// An empty target and an error both count as unreadable; the error_code overload reports failure
// instead of throwing.
bool canReadExecutableOf(pid_t pid) {
  std::error_code error;
  return !std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).empty() && !error;
}

struct VerdictCase {
  std::string name;
  Status verdict;
};

// A fresh broker per case, so that one verdict cannot leak into the next; the 3000-byte message
// must come back whole.
TEST(AdmissionBrokerTest, HandsBackTheVerdictOfTheCheck) {
  const std::vector<VerdictCase> cases = {
      {"admitted", Status::ok()},
      {"refused", Status(StatusCode::permissionDenied, "the client is not signed by the app's certificate")},
      {"unreadable", Status(StatusCode::notFound, "could not open \"/proc/1/exe\": No such file or directory")},
      {"long message", Status(StatusCode::internal, std::string(3000, 'x'))},
  };
  for (const VerdictCase& c : cases) {
    auto broker = AdmissionBroker::start([&](int) { return c.verdict; });
    ASSERT_TRUE(broker.isOk()) << broker.status().toString();
    SocketPair pair;
    EXPECT_EQ((*broker)->check(pair.ours.get()), c.verdict) << c.name;
  }
}

// The check admits only a socket whose peer is this process, so a wrong or invalid fd would fail;
// both the first and the second pair's other end must pass.
TEST(AdmissionBrokerTest, ChecksTheSocketItWasGiven) {
  const pid_t self = getpid();
  auto broker = AdmissionBroker::start([self](int fd) {
    return peerPid(fd) == self ? Status::ok() : Status(StatusCode::permissionDenied, "another peer");
  });
  ASSERT_TRUE(broker.isOk());
  SocketPair first;
  SocketPair second;
  EXPECT_TRUE((*broker)->check(first.ours.get()).isOk());
  EXPECT_TRUE((*broker)->check(second.peer.get()).isOk());
}

// Asked twice to show the refusal lasts, not only on the call that met the exit.
TEST(AdmissionBrokerTest, RefusesEveryoneOnceTheBrokerHasEnded) {
  auto broker = AdmissionBroker::start([](int) -> Status { _exit(3); });
  ASSERT_TRUE(broker.isOk());
  SocketPair pair;
  const Status gone(StatusCode::unavailable, "the admission helper has ended");
  EXPECT_EQ((*broker)->check(pair.ours.get()), gone);
  EXPECT_EQ((*broker)->check(pair.ours.get()), gone);
}

// Each check reads one byte from the socket it was given: 'y' admits.
Status readsItsVerdict(int fd) {
  char verdict = 0;
  if (recv(fd, &verdict, 1, 0) != 1 || verdict != 'y') return Status(StatusCode::permissionDenied, "no");
  return Status::ok();
}

TEST(AdmissionBrokerTest, ASlowCheckHoldsUpNoOther) {
  auto broker = AdmissionBroker::start(readsItsVerdict);
  ASSERT_TRUE(broker.isOk());
  SocketPair slow;
  SocketPair quick;
  // Blocks in recv until slow.peer writes, which happens only after the quick check has returned,
  // so serialised checks would hang here.
  std::thread waiting([&] { EXPECT_TRUE((*broker)->check(slow.ours.get()).isOk()); });
  ASSERT_EQ(send(quick.peer.get(), "y", 1, MSG_NOSIGNAL), 1);
  EXPECT_TRUE((*broker)->check(quick.ours.get()).isOk());
  // Only now does the slow one get its answer.
  ASSERT_EQ(send(slow.peer.get(), "y", 1, MSG_NOSIGNAL), 1);
  waiting.join();
}

// The reason the broker exists: once sandboxed, the engine itself can no longer look at another
// process's executable, while the broker it started before still can.
TEST(AdmissionBrokerTest, InspectsPeersThatTheSandboxedEngineCannot) {
  // Exit codes name the failing step: 10 the broker did not start, 11 no Landlock (skipped), 12
  // the sandbox still shows the parent's executable, 13 the broker refused.
  const pid_t outsider = getpid();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Started before Sandbox::apply, so its check keeps the access that the sandboxed child loses.
    auto broker = AdmissionBroker::start([](int fd) {
      return canReadExecutableOf(peerPid(fd)) ? Status::ok() : Status(StatusCode::permissionDenied, "unreadable");
    });
    if (!broker.isOk()) _exit(10);
    const Sandbox::Outcome outcome = Sandbox::apply({"/usr", "/lib", "/lib64", "/proc/self"});
    if (outcome.landlockAbi == 0) _exit(11);
    if (canReadExecutableOf(outsider)) _exit(12);
    SocketPair pair;
    _exit((*broker)->check(pair.ours.get()).isOk() ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 11) GTEST_SKIP() << "Landlock is not offered by this kernel";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quorvel
