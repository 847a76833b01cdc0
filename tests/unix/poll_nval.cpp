// Runs a program under ptrace and makes each of its waits, a poll() of one
// descriptor with no timeout, say POLLNVAL of that descriptor when it
// returns, as macOS's poll() says of a terminal or other device that is
// open.  Its log has a line for each wait entered ("wait"), each made to
// say POLLNVAL ("nval") and each select() entered ("select"), written at
// once, so that a test sees that the fault happened, and when.  It ends as
// the program ends: with its status, or killed by its signal.
//
//   poll_nval LOG PROGRAM [ARGUMENT...]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

namespace {

int logFd = -1;

[[noreturn]] void Die(const char *what) {
  (void)fprintf(stderr, "poll_nval: %s: %s\n", what, strerror(errno));
  exit(125);
}

void Log(const char *line) {
  if (write(logFd, line, strlen(line)) != static_cast<ssize_t>(strlen(line))) Die("the log");
}

template <size_t N>
bool IsOneOf(uint64_t nr, const long (&calls)[N]) {
  return std::find(std::begin(calls), std::end(calls), static_cast<long>(nr)) != std::end(calls);
}

// A poll() of one descriptor that waits as long as it takes.
bool IsWait(const __ptrace_syscall_info &entry) {
  const auto nr = entry.entry.nr;
  const auto *args = entry.entry.args;
#ifdef SYS_poll
  if (nr == SYS_poll) return args[1] == 1 && static_cast<int>(args[2]) < 0;
#endif
  const long ppolls[] = {
      SYS_ppoll,
#ifdef SYS_ppoll_time64
      SYS_ppoll_time64,
#endif
  };
  return IsOneOf(nr, ppolls) && args[1] == 1 && args[2] == 0;
}

bool IsSelect(uint64_t nr) {
  const long selects[] = {
#ifdef SYS_select
      SYS_select,
#endif
#ifdef SYS__newselect
      SYS__newselect,
#endif
      SYS_pselect6,
#ifdef SYS_pselect6_time64
      SYS_pselect6_time64,
#endif
  };
  return IsOneOf(nr, selects);
}

// Sets the revents of the pollfd at address to POLLNVAL.
void SayInvalid(pid_t pid, uint64_t address) {
  const auto at =
      reinterpret_cast<void *>(static_cast<uintptr_t>(address + offsetof(struct pollfd, revents)));
  errno = 0;
  long word = ptrace(PTRACE_PEEKDATA, pid, at, nullptr);
  if (errno != 0) Die("reading the poll's descriptor");
  const short revents = POLLNVAL;
  memcpy(&word, &revents, sizeof revents);  // the word's first bytes in memory
  if (ptrace(PTRACE_POKEDATA, pid, at, reinterpret_cast<void *>(word)) == -1)
    Die("writing the poll's result");
  Log("nval\n");
}

// Ends as the program ended.
[[noreturn]] void EndAs(int status) {
  if (WIFEXITED(status)) exit(WEXITSTATUS(status));
  (void)signal(WTERMSIG(status), SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, WTERMSIG(status));
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  kill(getpid(), WTERMSIG(status));
  exit(128 + WTERMSIG(status));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    (void)fprintf(stderr, "usage: poll_nval LOG PROGRAM [ARGUMENT...]\n");
    return 125;
  }
  logFd = open(argv[1], O_WRONLY | O_APPEND | O_CLOEXEC);
  if (logFd == -1) Die(argv[1]);
  const pid_t pid = fork();
  if (pid == -1) Die("fork");
  if (pid == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == -1) Die("PTRACE_TRACEME");
    kill(getpid(), SIGSTOP);  // until the tracer is ready
    execv(argv[2], argv + 2);
    Die(argv[2]);
  }
  int status;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) Die("the program's start");
  if (ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL)) == -1)
    Die("PTRACE_SETOPTIONS");
  __ptrace_syscall_info entry = {};
  for (int nSignal = 0;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(nSignal))) == -1)
      Die("PTRACE_SYSCALL");
    if (waitpid(pid, &status, 0) != pid) Die("waitpid");
    if (!WIFSTOPPED(status)) EndAs(status);
    nSignal = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      // A signal for the program is passed on, but for SIGSTOP, which
      // would stop it for good; the stop at its exec is ours.
      if (status >> 16 == 0 && WSTOPSIG(status) != SIGSTOP) nSignal = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info;
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void *>(sizeof info), &info) == -1)
      Die("PTRACE_GET_SYSCALL_INFO");
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      entry = info;
      if (IsWait(entry)) Log("wait\n");
      if (IsSelect(entry.entry.nr)) Log("select\n");
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && IsWait(entry) && info.exit.rval == 1) {
      SayInvalid(pid, entry.entry.args[0]);
    }
  }
}
