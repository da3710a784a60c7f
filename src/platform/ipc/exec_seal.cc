#include "platform/ipc/exec_seal.h"

#include <elf.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>

#include "platform/base/posix_error.h"

namespace quorvel::ipc {
namespace {

using Registers = user_regs_struct;

#if defined(__x86_64__)
constexpr std::uint64_t kSyscall = 0x050f;  // syscall
constexpr std::uint64_t kSyscallMask = 0xffff;
std::uint64_t programCounter(const Registers& r) { return r.rip; }
void prepareCall(Registers& r, long number, long first, long second) {
  r.rax = static_cast<std::uint64_t>(number);
  r.orig_rax = static_cast<std::uint64_t>(-1);  // no system call to restart on the way back
  r.rdi = static_cast<std::uint64_t>(first);
  r.rsi = static_cast<std::uint64_t>(second);
  r.rdx = r.r10 = r.r8 = r.r9 = 0;
}
long callResult(const Registers& r) { return static_cast<long>(r.rax); }
#elif defined(__aarch64__)
constexpr std::uint64_t kSyscall = 0xd4000001;  // svc #0
constexpr std::uint64_t kSyscallMask = 0xffffffff;
std::uint64_t programCounter(const Registers& r) { return r.pc; }
void prepareCall(Registers& r, long number, long first, long second) {
  r.regs[8] = static_cast<std::uint64_t>(number);
  r.regs[0] = static_cast<std::uint64_t>(first);
  r.regs[1] = static_cast<std::uint64_t>(second);
  for (int i = 2; i < 6; ++i) r.regs[i] = 0;
}
long callResult(const Registers& r) { return static_cast<long>(r.regs[0]); }
#else
#error "sealing a child at its exec is written for x86-64 and AArch64"
#endif

Status getRegisters(pid_t pid, Registers& registers) {
  iovec io{&registers, sizeof registers};
  if (ptrace(PTRACE_GETREGSET, pid, NT_PRSTATUS, &io) != 0) return posixError("ptrace GETREGSET", errno);
  return Status::ok();
}

Status setRegisters(pid_t pid, const Registers& registers) {
  iovec io{const_cast<Registers*>(&registers), sizeof registers};
  if (ptrace(PTRACE_SETREGSET, pid, NT_PRSTATUS, &io) != 0) return posixError("ptrace SETREGSET", errno);
  return Status::ok();
}

// One instruction of the child, the system call just written at its program counter.
Status step(pid_t pid) {
  if (ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr) != 0) return posixError("ptrace SINGLESTEP", errno);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, __WALL) < 0) {
      if (errno == EINTR) continue;
      return posixError("waitpid", errno);
    }
    if (!WIFSTOPPED(status)) return Status(StatusCode::unavailable, "the child ended while it was sealed");
    if (WSTOPSIG(status) == SIGTRAP) return Status::ok();
    // A signal that came meanwhile stays pending: it is delivered once the child runs on its own.
    if (ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr) != 0) return posixError("ptrace SINGLESTEP", errno);
  }
}

}  // namespace

Status sealStoppedChild(pid_t pid) {
  Registers saved{};
  QUORVEL_RETURN_IF_ERROR(getRegisters(pid, saved));
  const std::uint64_t at = programCounter(saved);
  errno = 0;
  const long code = ptrace(PTRACE_PEEKTEXT, pid, at, nullptr);
  if (errno != 0) return posixError("ptrace PEEKTEXT", errno);
  const std::uint64_t original = static_cast<std::uint64_t>(code);
  if (ptrace(PTRACE_POKETEXT, pid, at, (original & ~kSyscallMask) | kSyscall) != 0) return posixError("ptrace POKETEXT", errno);
  Registers call = saved;
  prepareCall(call, SYS_prctl, PR_SET_DUMPABLE, 0);
  Status stepped = setRegisters(pid, call);
  if (stepped.isOk()) stepped = step(pid);
  Registers after{};
  if (stepped.isOk()) stepped = getRegisters(pid, after);
  // Put back whatever happened: a child left with our instruction in place is killed by the caller.
  const bool restored = ptrace(PTRACE_POKETEXT, pid, at, original) == 0 && setRegisters(pid, saved).isOk();
  QUORVEL_RETURN_IF_ERROR(stepped);
  if (!restored) return Status(StatusCode::internal, "could not restore the child after sealing it");
  if (callResult(after) != 0) return posixError("prctl(PR_SET_DUMPABLE) in the child", static_cast<int>(-callResult(after)));
  return Status::ok();
}

}  // namespace quorvel::ipc
