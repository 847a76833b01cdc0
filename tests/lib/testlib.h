// What the native tests and the benchmark share: descriptors and pipes,
// starting the program (or another command) as a harness would, with
// descriptors of the caller's choosing as its standard streams, and
// collecting what it writes.  It knows nothing of any test framework: a
// failure of the harness itself (a pipe, fork or wait that fails) is no
// result of the program's, so it ends the whole run with a message.
#ifndef LOOPBACK_TESTS_TESTLIB_H
#define LOOPBACK_TESTS_TESTLIB_H

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "texts.h"

// The environment, which POSIX leaves the program to declare.
extern "C" char **environ;

// A descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd &&other) noexcept : fd_(other.Release()) {}
  Fd &operator=(Fd &&other) noexcept;
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  int Release();
  void Close();

 private:
  int fd_;
};

struct Pipe {
  Pipe();
  Fd read, write;
};

struct Limit {
  int resource;  // RLIMIT_...
  rlim_t value;
};

// Where the program under test is.
extern const char kLoopbackPath[];

// A stream given a pipe of its own, whose far end is the test's.
constexpr int kPipe = -2;

// How the child starts.  It always starts as a careful harness's child
// would: every signal at its default disposition and none blocked, and in
// a process group of its own, which the harness kills whole on a stall.
struct Options {
  explicit Options(int in = kPipe, int out = kPipe, int err = kPipe) : fdIn(in), fdOut(out), fdErr(err) {}
  // Descriptors that become the child's 0, 1 and 2; -1 leaves it closed,
  // kPipe gives it a pipe (see StartPiped).
  int fdIn, fdOut, fdErr;
  // What runs: the loopback program unless another command is named.
  std::string program;
  std::vector<std::string> args;
  // A command that runs the program, such as strace and its options.
  std::vector<std::string> wrapper;
  // The child's environment, in place of ours.
  bool replaceEnv = false;
  std::vector<std::string> env;
  std::vector<Limit> limits;
  // Standard input, a terminal, becomes the child's controlling terminal,
  // and the child runs in the background of it, SIGTTIN ignored (else a
  // read would stop it): in a process group of its own, in a session whose
  // leader stays in the foreground and ends with the child's status.
  bool backgroundOnInput = false;
};

// Starts the child with the descriptors as they are (no kPipe).
pid_t Start(const Options &options);

struct Result {
  int status = -1;
  std::string out, err;
  double cpuSeconds = 0;  // the child's user and system time
};

// Reaps the child: its exit status, or 128 + the signal that ended it,
// and the processor time it used.  One still running after 30 s is
// killed (status 137), and the harness says so.
Result Wait(pid_t pid);

// Writes input to fdIn and closes it, reads fdOut and fdErr (each may be
// -1) to their end, then reaps the child.  A child whose streams stall
// for 30 s, or that runs on 30 s after they end, is killed, which shows
// as status 137, and the harness says so on standard error.
Result Exchange(pid_t pid, Fd fdIn, const std::string &input, Fd fdOut, Fd fdErr);

// The program running: for each stream given kPipe, ours is the far end
// (we write to in, read from out and err) and the child's end is closed;
// the others are -1.
struct Piped {
  pid_t pid;
  Fd in, out, err;
};
Piped StartPiped(Options options = Options());

// Starts the program as options say, then exchanges input and output.
Result RunProgram(Options options, const std::string &input = "");

// The usual harness: pipes on all three streams.
Result RunPiped(const std::string &input, const std::vector<std::string> &args = {});

// Reads until count bytes or the end; fails the read on a 30 s stall.
std::string ReadExactly(int fd, size_t count);
// Writes all of data; false (errno set) if a write fails, as it does once
// the program has gone.
[[nodiscard]] bool WriteAll(int fd, const std::string &data);

// An unnamed temporary file, holding data, positioned at its start.
Fd TempFile(const std::string &data = "");
// Sets a pipe's size in bytes and gives the size it has, as Linux's
// F_SETPIPE_SZ does; -1 (ENOTSUP) on a system that cannot size one.
int SetPipeSize(int fd, int cb);
// A new pseudo-terminal, as openpty() gives it, by POSIX's own calls (no
// system's extra library): false, errno set, if none could be made.
bool OpenTerminal(int *controller, int *terminal);
std::string FileContents(int fd);

std::string RandomBytes(size_t count, unsigned stream);

// Waits until the process or thread whose /proc folder is named
// ("/proc/PID", "/proc/self/task/TID") is blocked in a system call other
// than a futex wait: natively, in the read, write, recvfrom or poll that
// the program waits in for its streams, and so not in a sleep; false if
// it never was, within 10 s (as it is on a system without Linux's /proc).
[[nodiscard]] bool AwaitBlocked(const std::string &taskDir);

// The processor time the running process has used so far, in the
// kernel's clock ticks (10 ms, as a rule), from Linux's /proc; where that
// cannot be read, the run ends.
double CpuSecondsSoFar(pid_t pid);

#endif
