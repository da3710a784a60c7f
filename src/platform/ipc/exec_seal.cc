#include "platform/ipc/exec_seal.h"

#include <elf.h>
#include <signal.h>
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

// At a system call's entry stop with registers `entry`: makes it prctl(PR_SET_DUMPABLE, 0)
// instead, and at the exit of that, puts `entry` back one instruction earlier, so the call the
// child meant is made when it runs on.
#if defined(__x86_64__)
Status makeItSeal(pid_t pid, Registers entry) {
  entry.orig_rax = SYS_prctl;
  entry.rdi = PR_SET_DUMPABLE;
  entry.rsi = 0;
  return setRegisters(pid, entry);
}
Status makeItAgain(pid_t pid, Registers entry, std::uint64_t number) {
  entry.rip -= 2;  // syscall
  entry.rax = number;
  return setRegisters(pid, entry);
}
#elif defined(__aarch64__)
Status makeItSeal(pid_t pid, Registers entry) {
  entry.regs[0] = PR_SET_DUMPABLE;
  entry.regs[1] = 0;
  QUORVEL_RETURN_IF_ERROR(setRegisters(pid, entry));
  int number = SYS_prctl;
  iovec io{&number, sizeof number};
  if (ptrace(PTRACE_SETREGSET, pid, NT_ARM_SYSTEM_CALL, &io) != 0) return posixError("ptrace SETREGSET", errno);
  return Status::ok();
}
Status makeItAgain(pid_t pid, Registers entry, std::uint64_t number) {
  entry.pc -= 4;  // svc #0
  entry.regs[8] = number;
  return setRegisters(pid, entry);
}
#else
#error "sealing a child at its exec is written for x86-64 and AArch64"
#endif

// Lets the child run to its next system call stop and says which it is; a signal that stops it
// meanwhile is delivered, as it would be untraced.
Result<__ptrace_syscall_info> toNextSystemCall(pid_t pid) {
  int signal = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, signal) != 0) return posixError("ptrace SYSCALL", errno);
    int status = 0;
    while (waitpid(pid, &status, __WALL) < 0) {
      if (errno != EINTR) return posixError("waitpid", errno);
    }
    if (!WIFSTOPPED(status)) return Status(StatusCode::unavailable, "the child ended while it was sealed");
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) return posixError("ptrace GET_SYSCALL_INFO", errno);
      return info;
    }
    signal = status >> 16 == 0 && WSTOPSIG(status) != SIGTRAP ? WSTOPSIG(status) : 0;
  }
}

}  // namespace

Status sealStoppedChild(pid_t pid) {
  // Past the exec's own exit to the first call the new image makes, which comes before any code
  // but the loader's has run and before any library is mapped.
  __ptrace_syscall_info call{};
  do {
    QUORVEL_ASSIGN_OR_RETURN(call, toNextSystemCall(pid));
  } while (call.op != PTRACE_SYSCALL_INFO_ENTRY);
  Registers entry{};
  QUORVEL_RETURN_IF_ERROR(getRegisters(pid, entry));
  QUORVEL_RETURN_IF_ERROR(makeItSeal(pid, entry));
  QUORVEL_ASSIGN_OR_RETURN(const __ptrace_syscall_info sealed, toNextSystemCall(pid));
  if (sealed.op != PTRACE_SYSCALL_INFO_EXIT) return Status(StatusCode::internal, "the child's sealing call did not return");
  // Its registers can still be set once it is non-dumpable (its memory could not be written).
  QUORVEL_RETURN_IF_ERROR(makeItAgain(pid, entry, call.entry.nr));
  if (sealed.exit.is_error != 0) {
    return posixError("prctl(PR_SET_DUMPABLE) in the child", static_cast<int>(-sealed.exit.rval));
  }
  return Status::ok();
}

}  // namespace quorvel::ipc
