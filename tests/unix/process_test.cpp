// The program started as a process, with real descriptors as its streams.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "outcomes.h"
#include "testlib.h"

namespace {

// Bytes waiting in a pipe.
int Unread(int fd) {
  int n = 0;
  EXPECT_EQ(ioctl(fd, FIONREAD, &n), 0);
  return n;
}

// Sockets are closed on exec, as every descriptor of the tests' is: by
// the call that makes one where the system has SOCK_CLOEXEC, else (and
// in the portable tree) just after it.
#if defined(SOCK_CLOEXEC) && !defined(LOOPBACK_PORTABLE)
Fd Socket(int domain, int type) { return Fd(socket(domain, type | SOCK_CLOEXEC, 0)); }
Fd Accepted(int listener) { return Fd(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)); }
void MakeSocketPair(int type, int sv[2]) { EXPECT_EQ(socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, sv), 0); }
#else
int ClosedOnExec(int fd) {
  if (fd != -1) {
    EXPECT_EQ(fcntl(fd, F_SETFD, FD_CLOEXEC), 0);
  }
  return fd;
}
Fd Socket(int domain, int type) { return Fd(ClosedOnExec(socket(domain, type, 0))); }
Fd Accepted(int listener) { return Fd(ClosedOnExec(accept(listener, nullptr, nullptr))); }
void MakeSocketPair(int type, int sv[2]) {
  EXPECT_EQ(socketpair(AF_UNIX, type, 0, sv), 0);
  for (int i = 0; i < 2; i++) ClosedOnExec(sv[i]);
}
#endif

Fd OpenOrAddFailure(const char *path, int flags) {
  Fd fd(open(path, flags | O_CLOEXEC));
  if (fd.get() == -1) ADD_FAILURE() << "open " << path << ": " << strerror(errno);
  return fd;
}

// Whether the program runs alone: an emulator, and the sanitizers'
// runtimes, bring start-ups, stacks and files of their own.
constexpr bool kProgramAlone =
    !LOOPBACK_EMULATED && !LOOPBACK_SANITIZED;  // NOLINT(misc-redundant-expression)
const char kLimitsBindTheRuntime[] =
    "the limit would bind the emulator or the sanitizers' runtime, not the program";
// Why the rows that make the signals' ignoring fail are left out, if they are.
const char *const kSignalRowsLeftOut =
    LOOPBACK_SANITIZED ? "the sanitizers' runtime cannot start without its signal handlers" : nullptr;

// Says in the test's log that a row is left out of this build's run, and
// why; the rest of its table runs.
void LeaveOut(const std::string &row, const char *why) { printf("row left out: %s: %s\n", row.c_str(), why); }

// Runs the program with the given descriptor on one of its streams and
// pipes on the others.  fd -1 leaves that stream closed.
Result RunWith(int stream, int fd, const std::string &input = "payload") {
  Options options;
  (stream == 0 ? options.fdIn : stream == 1 ? options.fdOut : options.fdErr) = fd;
  return RunProgram(options, input);
}

// Two connected ends: ours, and theirs, the program's.
struct Ends {
  Fd ours, theirs;
};

// A socket pair of the given type: ours, and theirs for the program.
Ends SocketPair(int type) {
  int sv[2];
  MakeSocketPair(type, sv);
  Ends e;
  e.ours = Fd(sv[0]);
  e.theirs = Fd(sv[1]);
  return e;
}

// Waits until the process is blocked in a call: here, its read, or its
// poll() for its input or output.
void AwaitSleeping(pid_t pid) {
  if (!AwaitBlocked("/proc/" + std::to_string(pid))) ADD_FAILURE() << "process " << pid << " never waited";
}

// A pipe whose reader has gone: our write end, to be the program's.
Fd BrokenPipe() {
  Pipe p;
  p.read.Close();
  return std::move(p.write);
}

// A pseudo-terminal, its line settings as configure leaves them.
struct Pty {
  Fd master, slave;
};

Pty OpenPty(const std::function<void(struct termios *)> &configure) {
  int master, slave;
  Pty t;
  if (!OpenTerminal(&master, &slave)) {
    ADD_FAILURE() << "a pseudo-terminal: " << strerror(errno);
    return t;
  }
  t.master = Fd(master);
  t.slave = Fd(slave);
  struct termios tio;
  EXPECT_EQ(tcgetattr(slave, &tio), 0);
  configure(&tio);
  EXPECT_EQ(tcsetattr(slave, TCSANOW, &tio), 0);
  return t;
}

// Raw: what one side writes, the other reads unchanged.
Pty OpenRawPty() {
  return OpenPty([](struct termios *tio) { cfmakeraw(tio); });
}

// --- How a run ends: the table of outcomes ---------------------------------

// Runs with a file as one stream, limited to limit bytes by RLIMIT_FSIZE
// (SIGXFSZ at its default, as a harness leaves it: the write past the
// limit fails and never kills the program), the file's bytes read back
// as that stream's.
Seen PastTheSizeLimit(int stream, bool fileIn, rlim_t limit) {
  const std::string input = RandomBytes(1000, 1);
  Fd file = TempFile(), in = TempFile(input);
  Options options(fileIn ? in.get() : kPipe, stream == 1 ? file.get() : kPipe,
                  stream == 2 ? file.get() : kPipe);
  options.limits = {{RLIMIT_FSIZE, limit}};
  Seen seen = Saw("", input, RunProgram(options, input));
  (stream == 1 ? seen.out : seen.err) = FileContents(file.get());
  return seen;
}

// Runs with out as standard output, which the harness cannot read.
std::vector<Seen> IntoOutput(const Fd &out) {
  Seen seen = Saw("", "payload", RunWith(1, out.get()));
  seen.outSeen = false;
  return {seen};
}

// Runs with the given standard input and error (a file's input read from
// its start): each stream -1 is closed.
Seen WithInputAndError(int fdIn, const std::string &input, int fdErr) {
  if (lseek(fdIn, 0, SEEK_SET) == -1 && errno != ESPIPE) ADD_FAILURE() << strerror(errno);
  Seen seen = Saw("", input, RunProgram(Options(fdIn, kPipe, fdErr)));
  seen.errSeen = fdErr == kPipe;
  return seen;
}

// --- What comes back -------------------------------------------------------

TEST(Transfer, EachBlockComesBackBeforeMoreIsSent) {
  Piped p = StartPiped();
  ASSERT_EQ(ReadExactly(p.out.get(), kBanner.size()), kBanner);
  std::mt19937 gen(7);
  for (int round = 0; round < 200; round++) {
    size_t size = std::uniform_int_distribution<size_t>(1, 4096)(gen);
    const std::string block = RandomBytes(size, static_cast<unsigned>(round));
    ASSERT_TRUE(WriteAll(p.in.get(), block));
    ASSERT_EQ(ReadExactly(p.out.get(), size), block) << "round " << round;
  }
  Result r = Exchange(p.pid, std::move(p.in), "", std::move(p.out), std::move(p.err));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(Transfer, ArgumentsChangeNothing) {
  const std::string input = std::string("same\r\nbytes\0back", 16) + std::string(5000, 'x');
  const Result plain = RunPiped(input);
  const std::vector<std::string> argvs[] = {{"--help"}, {"-h", "-v"}, {""}, {"/?", "extra", "args"}};
  for (const auto &args : argvs) {
    SCOPED_TRACE(args[0]);
    Result r = RunPiped(input, args);
    EXPECT_EQ(r.status, plain.status);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, plain.err);
  }
  EXPECT_EQ(plain.out, kBanner + input);
}

// --- Before main, and what the process is given ----------------------------

const char kStrace[] = LOOPBACK_STRACE;
// The sanitizers' settings for a program run under ptrace(), strace's or
// a tracer's: LeakSanitizer cannot run there, and fails the run.
const char kTracedSanitizers[] = "ASAN_OPTIONS=detect_leaks=0";

bool IsMusl() { return std::string(LOOPBACK_RUNTIME) == "musl"; }

// Runs the program with pipes on all three streams as options say, sends
// input and expects it back with status 0 and no report.
void ExpectEcho(const Options &options, const std::string &input) {
  Result r = RunProgram(options, input);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == kBanner + input) << r.out.size() << " bytes back";
  EXPECT_EQ(r.err, "");
}

struct Setting {
  const char *name;
  std::vector<std::string> env;
  std::vector<Limit> limits;
};

// The program started with nothing but the setting's environment and limits.
Options StartedWith(const Setting &start) {
  Options options;
  options.replaceEnv = true;
  options.env = start.env;
  options.limits = start.limits;
  return options;
}

void ExpectEchoFromEach(const std::vector<Setting> &settings) {
  const std::string input = RandomBytes(10000, 4) + std::string("\r\n\0\x1a", 4);
  for (const Setting &start : settings) {
    SCOPED_TRACE(start.name);
    ExpectEcho(StartedWith(start), input);
  }
}

// Under an emulator the limits a harness sets are the emulator's: the
// guest's stack and heap are the emulator's own memory.
const char kLimitsAreTheEmulators[] =
    "under emulation the stack and data limits bind the emulator, not the program";

// A harness on a small system, or one that hands its own environment on.
TEST(Runtime, SmallStackAndOddEnvironmentsChangeNothing) {
  std::vector<Setting> settings = {
      {"no PATH, odd entries", {"=", "NOEQUALS", "A=" + std::string(1000, '\xff')}, {}},
  };
  // glibc reads it as it starts, for its loader or, linked statically,
  // for dlopen(); musl's static start-up has neither.
  if (!IsMusl())
    settings.push_back({"100 KiB LD_LIBRARY_PATH", {"LD_LIBRARY_PATH=" + std::string(100 << 10, 'x')}, {}});
  else
    LeaveOut("100 KiB LD_LIBRARY_PATH", "musl's static start-up reads no LD_LIBRARY_PATH");
  // Less than the rule below asks for, but enough with nothing in the
  // environment.
  if (kProgramAlone)
    settings.push_back({"empty environment, 16 KiB stack", {}, {{RLIMIT_STACK, 16384}}});
  else
    LeaveOut("empty environment, 16 KiB stack", kLimitsBindTheRuntime);
  ExpectEchoFromEach(settings);
}

// The stack limit the README promises is enough: the environment and
// arguments as the kernel lays them out (each string with its NUL and a
// pointer, and the program's path once more), plus 16 KiB, rounded up to
// a page.  The kernel puts all of that, and up to 8 KiB of random padding,
// inside the limit, and grows the stack by whole pages; the program's
// deepest path, a file's end and its report, then needs about 6 KiB.
// Hundreds of runs, for the padding is new at every exec.
TEST(Runtime, StackOfTheEnvironmentPlus16KiBIsEnough) {
  if (LOOPBACK_SANITIZED) GTEST_SKIP() << "the sanitizers' runtimes need stacks of their own";
  if (LOOPBACK_EMULATED) GTEST_SKIP() << kLimitsAreTheEmulators;
  Options options;
  options.replaceEnv = true;
  for (int i = 0; i < 30; i++)
    options.env.push_back("VARIABLE_" + std::to_string(i) + "=" + std::string(88, 'v'));
  size_t cbLaidOut = 2 * sizeof(char *) + 2 * (strlen(kLoopbackPath) + 1) + sizeof(char *);
  for (const std::string &var : options.env) cbLaidOut += var.size() + 1 + sizeof(char *);
  ASSERT_GE(cbLaidOut, 3000u);
  const rlim_t cbPage = static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  const rlim_t cbLimit = (cbLaidOut + 16384 + cbPage - 1) / cbPage * cbPage;
  options.limits = {{RLIMIT_STACK, cbLimit}};
  const std::string content = "to the end of a file";
  Fd file = TempFile(content);
  options.fdIn = file.get();
  int nFailed = 0;
  for (int run = 0; run < 300; run++) {
    ASSERT_EQ(lseek(file.get(), 0, SEEK_SET), 0);
    Result r = RunProgram(options);
    if (r.status != 0 || r.out != kBanner + content || r.err != kReportEof) nFailed++;
  }
  EXPECT_EQ(nFailed, 0) << "of 300 runs, with " << cbLaidOut << " bytes laid out and a " << cbLimit
                        << "-byte stack";
}

// The static musl program: before main run only musl's few lines of
// start-up and the layer's constructor (two rt_sigaction calls), and none
// of them allocates.
TEST(Runtime, MuslStartUpNeedsNoHeap) {
  if (!IsMusl()) GTEST_SKIP() << "the host C library's start-up allocates";
  if (LOOPBACK_EMULATED) GTEST_SKIP() << kLimitsAreTheEmulators;
  ExpectEchoFromEach({{"a data limit of four pages", {}, {{RLIMIT_DATA, 16384}}}});
}

// glibc's static start-up reads malloc settings from the environment and
// allocates before main: settings a harness may hand on, or a data limit
// of a few pages, end the program before it writes a byte (glibc 2.36
// with SIGSEGV, 2.41 with status 127 for the settings).  The native
// program is musl's for this.
TEST(Runtime, GlibcStaticStartUpDependsOnTheEnvironment) {
  if (std::string(LOOPBACK_RUNTIME) != "host-static")
    GTEST_SKIP() << "for the program linked statically against glibc";
  // Three quarters of the address space: more than any allocation can
  // have, yet within what glibc takes (a larger value than size_t holds
  // is ignored, so 10^14 means nothing on a 32-bit host).
  const std::string huge = std::to_string(SIZE_MAX / 4 * 3);
  const Setting settings[] = {
      {"MALLOC_TOP_PAD_", {"MALLOC_TOP_PAD_=" + huge}, {}},
      {"GLIBC_TUNABLES", {"GLIBC_TUNABLES=glibc.malloc.top_pad=" + huge + ":glibc.malloc.mmap_max=0"}, {}},
      {"a data limit of four pages", {}, {{RLIMIT_DATA, 16384}}},
  };
  for (const Setting &start : settings) {
    SCOPED_TRACE(start.name);
    Result r = RunProgram(StartedWith(start), "input");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
  }
}

// How a test talks to the program it started, and collects its result.
using Talk = std::function<Result(Piped)>;

// The usual talk: writes input, closes it, reads to the end.
Talk Sending(const std::string &input) {
  return [input](Piped p) {
    return Exchange(p.pid, std::move(p.in), input, std::move(p.out), std::move(p.err));
  };
}

// Runs the program as options say (pipes on all three streams by
// default) with a temporary log file, whose path setUp hands to whatever
// writes it; returns the program's result and adds the log's lines to
// lines, if given.
Result RunLogged(Options options, const Talk &talk,
                 const std::function<void(Options *, const std::string &)> &setUp,
                 std::vector<std::string> *lines) {
  char path[] = "/tmp/loopback-log-XXXXXX";
  Fd log(mkstemp(path));
  EXPECT_NE(log.get(), -1) << strerror(errno);
  setUp(&options, path);
  Result r = talk(StartPiped(std::move(options)));
  std::istringstream text(FileContents(log.get()));
  unlink(path);
  for (std::string line; lines != nullptr && std::getline(text, line);) lines->push_back(line);
  return r;
}

// Runs the program under strace; adds the lines strace wrote, one a
// system call, from execve to exit.
Result RunTraced(const std::vector<std::string> &straceArgs, const Talk &talk,
                 std::vector<std::string> *calls, Options options = Options()) {
  return RunLogged(
      std::move(options), talk,
      [&](Options *o, const std::string &path) {
        o->wrapper = {kStrace, "-qq", "-o", path};
        if (LOOPBACK_SANITIZED) o->wrapper.insert(o->wrapper.end(), {"-E", kTracedSanitizers});
        o->wrapper.insert(o->wrapper.end(), straceArgs.begin(), straceArgs.end());
      },
      calls);
}

Result RunTraced(const std::vector<std::string> &straceArgs, const std::string &input,
                 std::vector<std::string> *calls, Options options = Options()) {
  return RunTraced(straceArgs, Sending(input), calls, std::move(options));
}

// strace's options that keep its log and its faults to the calls on one
// descriptor, as the program's standard stream: named by its path (a
// pipe's "pipe:[inode]"), so that the calls an emulator or a sanitizer's
// runtime makes on files of its own are left alone.
std::vector<std::string> TracedOn(int fd, std::initializer_list<std::string> more) {
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), path, sizeof path);
  EXPECT_GT(n, 0) << link << ": " << strerror(errno);
  std::string named(path, n > 0 ? static_cast<size_t>(n) : 0);
  // A terminal whose master has closed reads "/dev/pts/N (deleted)", and
  // strace matches it by the path without the mark.
  const std::string deleted = " (deleted)";
  if (named.size() > deleted.size() &&
      named.compare(named.size() - deleted.size(), deleted.size(), deleted) == 0)
    named.resize(named.size() - deleted.size());
  std::vector<std::string> args = {"-P", named};
  args.insert(args.end(), more);
  return args;
}

// How many of the calls named in a strace log had a fault injected.
// The calls are a strace set: names apart by commas.
long CountInjected(const std::vector<std::string> &lines, const std::string &calls) {
  std::set<std::string> names;
  std::istringstream set(calls);
  for (std::string name; std::getline(set, name, ',');) names.insert(name);
  return std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
    return names.count(line.substr(0, line.find('('))) == 1 && line.find(" (INJECTED)") != std::string::npos;
  });
}

// The tests that watch the program's system calls: with strace, or under
// an emulator with the emulator's own log.  Without strace they are not
// registered (tests/unix/CMakeLists.txt).
class Traced : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LOOPBACK_EMULATED) {
      ASSERT_EQ(access(kStrace, X_OK), 0) << "strace is needed (scripts/deps native installs it)";
    }
  }
};

// Runs the program under its emulator, the emulator logging the
// program's own system calls (QEMU_STRACE), as strace cannot see them
// there; adds their names.
Result EmulatorTraced(const std::string &input, std::vector<std::string> *names) {
  std::vector<std::string> lines;
  Result r = RunLogged(
      Options(), Sending(input),
      [](Options *o, const std::string &path) {
        o->replaceEnv = true;
        o->env = {"QEMU_STRACE=1", "QEMU_LOG_FILENAME=" + path};
      },
      &lines);
  for (const std::string &line : lines) {  // "pid name(args) = result"
    char name[32];
    int end = 0;
    if (sscanf(line.c_str(), "%*u %31[A-Za-z0-9_]%n", name, &end) == 1 && line[end] == '(')
      names->push_back(name);
  }
  return r;
}

TEST_F(Traced, MuslProgramMakesNoHeapMappingOrFileCall) {
  if (!IsMusl()) GTEST_SKIP() << "the host C library's start-up allocates";
  const std::string input = RandomBytes(20000, 6);
  std::vector<std::string> names;
  Result r;
  if (LOOPBACK_EMULATED) {
    r = EmulatorTraced(input, &names);
  } else {
    std::vector<std::string> lines;
    r = RunTraced({}, input, &lines);
    for (const std::string &line : lines) names.push_back(line.substr(0, line.find('(')));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "execve");
  }
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == kBanner + input);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "exit_group");
  // What the program needs, and no more: no brk, mmap, open or getrandom
  // (on 32-bit x86 and ARM: set_thread_area, fcntl64 and statx for fstat;
  // a look at each stream's socket type is getsockopt, or socketcall).
  const std::set<std::string> allowed = {"execve",       "arch_prctl", "set_thread_area", "set_tid_address",
                                         "rt_sigaction", "fcntl",      "fcntl64",         "read",
                                         "write",        "fstat",      "statx",           "getsockopt",
                                         "socketcall",   "exit_group"};
  for (const std::string &name : names) EXPECT_EQ(allowed.count(name), 1u) << name;
}

// Each block is one read() of 4096 bytes and one write() of what it
// delivered, straight from the buffer: no buffering layer splits or
// merges them.  From a file, whose reads deliver whole blocks.  Only the
// standard streams' calls count: an emulator passes the program's own
// through one for one, and makes others, on descriptors of its own.
TEST_F(Traced, OneReadAndOneWritePerBlock) {
  if (LOOPBACK_SANITIZED) GTEST_SKIP() << "the sanitizers' runtimes make reads and writes of their own";
  Fd file = TempFile(RandomBytes(size_t{2} * 4096 + 1, 8));
  std::vector<std::string> lines;
  Result r = RunTraced({"-e", "trace=read,write", "-s", "0"}, "", &lines, Options(file.get()));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.size(), kBanner.size() + size_t{2} * 4096 + 1);
  std::vector<std::string> calls;
  for (const std::string &line : lines) {  // "read(0, ""..., 4096) = 4096", the buffer empty at -s 0
    char name[6];
    int fd;
    unsigned long count;
    long result;
    // NOLINTNEXTLINE(cert-err34-c): strace's numbers; one that does not convert fails the match
    if (sscanf(line.c_str(), "%5[a-z](%d, %*[^,], %lu) = %ld", name, &fd, &count, &result) == 4 && fd <= 2)
      calls.push_back(std::string(name) + " " + std::to_string(fd) + " " + std::to_string(count) + " " +
                      std::to_string(result));
  }
  const std::vector<std::string> expected = {"write 1 44 44",    "read 0 4096 4096",  "write 1 4096 4096",
                                             "read 0 4096 4096", "write 1 4096 4096", "read 0 4096 1",
                                             "write 1 1 1",      "read 0 4096 0",     "write 2 23 23"};
  EXPECT_EQ(calls, expected);
}

// A message socket's messages, of up to a block or longer, each one
// receive, however long, and a block one write: a message of 5000 bytes
// is two blocks, the second written from what the receive held.  The
// peer has closed, with all of them still in the socket.
TEST_F(Traced, OneReceivePerMessage) {
  if (LOOPBACK_SANITIZED) GTEST_SKIP() << "the sanitizers' runtimes make reads and writes of their own";
  Ends in = SocketPair(SOCK_SEQPACKET);
  std::string sent;
  for (size_t size : {1, 4096, 0, 5000}) {
    const std::string message = RandomBytes(size, static_cast<unsigned>(size));
    ASSERT_EQ(send(in.ours.get(), message.data(), message.size(), 0), static_cast<ssize_t>(size));
    sent += message;
  }
  in.ours.Close();
  std::vector<std::string> lines;
  Result r = RunTraced({"-e", "trace=recvmsg,write", "-s", "0"}, "", &lines, Options(in.theirs.get()));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == kBanner + sent);
  std::vector<std::string> calls;
  for (const std::string &line : lines) {  // "recvmsg(0, {...}, 0) = 4096", "write(1, ""..., 44) = 44"
    size_t result = line.rfind(" = ");
    if (result != std::string::npos && (line.rfind("recvmsg(0, ", 0) == 0 || line.rfind("write(1, ", 0) == 0))
      calls.push_back(line.substr(0, line.find('(')) + " " + line.substr(result + 3));
  }
  const std::vector<std::string> expected = {"write 44",   "recvmsg 1", "write 1",      "recvmsg 4096",
                                             "write 4096", "recvmsg 0", "recvmsg 5000", "write 4096",
                                             "write 904",  "recvmsg 0"};
  EXPECT_EQ(calls, expected);
}

// --- Faults that strace makes ----------------------------------------------

// The waits in a strace log: polls with no timeout (a terminal's EIO is
// looked at with one of none); an emulator makes them ppoll() calls.
long CountWaits(const std::vector<std::string> &lines) {
  return std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
    const std::string call = line.substr(0, line.find(')') + 1);  // "poll([...], 1, -1)"
    if (call.rfind("ppoll(", 0) == 0) return call.find(", NULL, NULL, ") != std::string::npos;
    return call.rfind("poll(", 0) == 0 && call.size() >= 5 && call.compare(call.size() - 5, 5, ", -1)") == 0;
  });
}

// A run in which strace made a fault, and how often its log says it did.
struct Faulted {
  Result r;
  long nInjected, nWaits;
};

// Runs the program under strace, which injects fault into the calls named
// (a strace set) on descriptor fd, one of the program's streams.
Faulted RunFaulted(int fd, const std::string &calls, const std::string &fault, const Talk &talk,
                   Options options) {
  std::vector<std::string> lines;
  Faulted f;
  f.r = RunTraced(TracedOn(fd, {"-e", "inject=" + calls + ":" + fault}), talk, &lines, std::move(options));
  f.nInjected = CountInjected(lines, calls);
  f.nWaits = CountWaits(lines);
  return f;
}

// A write() that returns 0 for a non-zero count, as a device or a user
// space file system may: the write fails, and nothing spins.  when is
// the write that does: the banner's (1) or the block's (2).
std::vector<Seen> WriteThatMovesNothing(const char *when) {
  Pipe out;
  Faulted f = RunFaulted(
      out.write.get(), "write", std::string("retval=0:when=") + when,
      [&](Piped p) {
        out.write.Close();
        return Exchange(p.pid, std::move(p.in), "payload", std::move(out.read), std::move(p.err));
      },
      Options(kPipe, out.write.get()));
  EXPECT_EQ(f.nInjected, 1);
  return {Saw("", "payload", f.r)};
}

// Every read() of an input whose other end has gone says EAGAIN, even
// after poll() has reported the hang-up: the input has ended.  Waiting
// again would spin for ever.
std::vector<Seen> ReadsNeverAvailable(Fd in) {
  Faulted f = RunFaulted(in.get(), "read", "error=EAGAIN", Sending(""), Options(in.get()));
  EXPECT_GE(f.nInjected, 2) << "one before the wait and one after";
  return {Saw("", "", f.r)};
}

// An input that holds the bytes given, its writer gone.
using HoldingInput = std::function<Fd(const std::string &)>;

// The first one, two and three reads say EAGAIN after poll() has
// reported the hang-up, while the kernel still holds bytes that the
// writer sent before it went, as when another reader of the same input
// was first.  Nothing held is lost: the program waits again, once for
// each EAGAIN, reads it and writes it, and only then ends.
std::vector<Seen> HeldAfterAHangUp(const std::string &kind, const HoldingInput &make) {
  const std::string held = "hello";
  std::vector<Seen> seen;
  for (int nAgain = 1; nAgain <= 3; nAgain++) {
    Fd in = make(held);
    Faulted f = RunFaulted(in.get(), "read", "error=EAGAIN:when=1.." + std::to_string(nAgain), Sending(""),
                           Options(in.get()));
    EXPECT_EQ(f.nInjected, nAgain);
    EXPECT_EQ(f.nWaits, nAgain);
    seen.push_back(Saw(kind + ", EAGAIN " + std::to_string(nAgain) + " times", held, f.r));
  }
  return seen;
}

Fd PipeHolding(const std::string &held) {
  Pipe p;
  EXPECT_TRUE(WriteAll(p.write.get(), held));
  return Fd(p.read.Release());
}

Fd StreamSocketHolding(const std::string &held) {
  Ends e = SocketPair(SOCK_STREAM);
  EXPECT_TRUE(WriteAll(e.ours.get(), held));
  return std::move(e.theirs);
}

Fd MasterHolding(const std::string &held) {
  Pty t = OpenRawPty();
  EXPECT_TRUE(WriteAll(t.slave.get(), held));
  return Fd(t.master.Release());
}

// The same reads while the writer stays: no hang-up, so the program
// waits for each, takes what is held, and reads on until the writer goes.
std::vector<Seen> UnavailableWhileTheWriterStays() {
  const std::string held = "payload", more = "more";
  Pipe in;
  EXPECT_TRUE(WriteAll(in.write.get(), held));
  std::string out;
  Faulted f = RunFaulted(
      in.read.get(), "read", "error=EAGAIN:when=1..2",
      [&](Piped p) {
        out = ReadExactly(p.out.get(), kBanner.size() + held.size());
        EXPECT_TRUE(WriteAll(in.write.get(), more));
        out += ReadExactly(p.out.get(), more.size());  // the program read on
        in.write.Close();
        return Exchange(p.pid, Fd(), "", std::move(p.out), std::move(p.err));
      },
      Options(in.read.get()));
  EXPECT_EQ(f.nInjected, 2);
  EXPECT_EQ(f.nWaits, 2);
  return {Saw("", held + more, f.r, out)};
}

// The layer's ignoring of SIGPIPE and SIGXFSZ made to fail, as only a
// system-call filter can make it: the program runs on, and the signal of
// a write that the reader's going, or the file size limit, refuses ends
// it.  A limit on file sizes is set by prlimit, run by strace, so that
// strace's own log is free of it.
Seen SignalsNotIgnored(Options options, rlim_t cbFileLimit = RLIM_INFINITY) {
  std::vector<std::string> args = {"-e", "trace=rt_sigaction", "-e", "inject=rt_sigaction:error=EPERM"};
  if (cbFileLimit != RLIM_INFINITY)
    args.insert(args.end(), {"prlimit", "--fsize=" + std::to_string(cbFileLimit)});
  std::vector<std::string> lines;
  Seen seen = Saw("", "payload", RunTraced(args, "payload", &lines, std::move(options)));
  EXPECT_GE(CountInjected(lines, "rt_sigaction"), 2) << "both ignores failed";
  return seen;
}

// --- Waits that poll() will not take ---------------------------------------

// A tracer of ours (poll_nval.cpp) that makes each wait's poll() say
// POLLNVAL of the descriptor, as macOS's poll() says of a terminal or
// other device that is open; "" where it is not built.
const char kPollNval[] = LOOPBACK_POLL_NVAL;

// A run under that tracer, and what its log says: the waits entered, the
// ones made to say POLLNVAL, and the select() calls entered.
struct Unpolled {
  Result r;
  long nWaits = 0, nInvalid = 0, nSelects = 0;
};

// How a test talks to the program under the tracer: as a Talk does, and
// given a call that returns once the program has entered its first wait.
using UnpolledTalk = std::function<Result(Piped, const std::function<void()> &awaitWait)>;

// Waits up to 10 s for the log at path to have a line "wait".
void AwaitWaitLogged(const std::string &path) {
  for (int i = 0; i < 100000; i++) {
    std::ifstream log(path);
    for (std::string line; std::getline(log, line);)
      if (line == "wait") return;
    usleep(100);
  }
  ADD_FAILURE() << "the program never waited";
}

Unpolled RunUnpolled(Options options, const UnpolledTalk &talk) {
  std::string logPath;
  std::vector<std::string> lines;
  Unpolled u;
  u.r = RunLogged(
      std::move(options), [&](Piped p) { return talk(std::move(p), [&] { AwaitWaitLogged(logPath); }); },
      [&](Options *o, const std::string &path) {
        logPath = path;
        o->wrapper = {kPollNval, path};
        if (LOOPBACK_SANITIZED) o->wrapper.insert(o->wrapper.end(), {"/usr/bin/env", kTracedSanitizers});
      },
      &lines);
  for (const std::string &line : lines) {
    u.nWaits += line == "wait";
    u.nInvalid += line == "nval";
    u.nSelects += line == "select";
  }
  EXPECT_GE(u.nInvalid, 1) << "no wait was made to say POLLNVAL";
  EXPECT_EQ(u.nWaits, u.nInvalid) << "each wait ends so";
  // The portable layer waits with select() after each; Linux's ends.
#ifdef LOOPBACK_PORTABLE
  EXPECT_EQ(u.nSelects, u.nInvalid);
#else
  EXPECT_EQ(u.nSelects, 0);
#endif
  return u;
}

// A non-blocking pipe as input, empty until the program waits for it.
std::vector<Seen> UnpolledInput() {
  Pipe in;
  EXPECT_EQ(fcntl(in.read.get(), F_SETFL, O_NONBLOCK), 0);
  const std::string input = "late";
  Unpolled u = RunUnpolled(Options(in.read.get()), [&](Piped p, const std::function<void()> &awaitWait) {
    awaitWait();
    return Exchange(p.pid, std::move(in.write), input, std::move(p.out), std::move(p.err));
  });
  return {Saw("", input, u.r)};
}

// A non-blocking pipe as output, full before the program starts: its
// banner waits for room.
std::vector<Seen> UnpolledOutput() {
  Pipe out;
  EXPECT_EQ(fcntl(out.write.get(), F_SETFL, O_NONBLOCK), 0);
  EXPECT_EQ(SetPipeSize(out.write.get(), 4096), 4096);
  std::string filler;
  while (write(out.write.get(), "f", 1) == 1) filler += 'f';
  EXPECT_EQ(errno, EAGAIN) << "the pipe is full";
  const std::string input = "payload";
  std::string seenFiller;
  Unpolled u =
      RunUnpolled(Options(kPipe, out.write.get()), [&](Piped p, const std::function<void()> &awaitWait) {
        out.write.Close();
        awaitWait();
        seenFiller = ReadExactly(out.read.get(), filler.size());
        return Exchange(p.pid, std::move(p.in), input, std::move(out.read), std::move(p.err));
      });
  EXPECT_EQ(seenFiller, filler);
  return {Saw("", input, u.r)};
}

// --- Kinds of descriptor ---------------------------------------------------

// A terminal as input and output, canonical, without echo or output
// processing, so that what the master reads is exactly what the program
// wrote; Ctrl+D on an empty line ends the input.
std::vector<Seen> TerminalEndedByCtrlD() {
  Pty t = OpenPty([](struct termios *tio) {
    tio->c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tio->c_oflag &= ~static_cast<tcflag_t>(OPOST);
  });
  const int master = t.master.get();
  Piped p = StartPiped(Options(t.slave.get(), t.slave.get()));
  t.slave.Close();
  std::string out = ReadExactly(master, kBanner.size());
  EXPECT_TRUE(WriteAll(master, "typed line\n"));
  out += ReadExactly(master, 11);
  EXPECT_TRUE(WriteAll(master, "\x04"));
  return {Saw("", "typed line\n", Exchange(p.pid, Fd(), "", Fd(), std::move(p.err)), out)};
}

// A stream socket as input and output, whose peer shuts down its writing.
std::vector<Seen> SocketPeerShutsDown() {
  Ends e = SocketPair(SOCK_STREAM);
  Piped p = StartPiped(Options(e.theirs.get(), e.theirs.get()));
  e.theirs.Close();
  const std::string input = RandomBytes(100000, 5);
  std::thread writer([&] {
    EXPECT_TRUE(WriteAll(e.ours.get(), input));
    EXPECT_EQ(shutdown(e.ours.get(), SHUT_WR), 0);
  });
  std::string output = ReadExactly(e.ours.get(), kBanner.size() + input.size() + 1);
  writer.join();
  return {Saw("", input, Exchange(p.pid, Fd(), "", Fd(), std::move(p.err)), output)};
}

// A socket of the type, bound to a port of its own on the loopback
// address; sets *sin to that address.
Fd OnLoopback(int type, struct sockaddr_in *sin) {
  Fd fd = Socket(AF_INET, type);
  *sin = {};
  sin->sin_family = AF_INET;
  sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t cb = sizeof *sin;
  auto *sa = reinterpret_cast<struct sockaddr *>(sin);
  EXPECT_EQ(bind(fd.get(), sa, cb), 0);
  EXPECT_EQ(getsockname(fd.get(), sa, &cb), 0);
  return fd;
}

// Reads messages from a message socket until count bytes have come (or
// none comes for 30 s, or the socket ends); gives their sizes.
std::vector<size_t> ReadMessages(int fd, size_t count, std::string *data) {
  std::vector<size_t> sizes;
  while (data->size() < count) {
    struct pollfd pfd = {fd, POLLIN, 0};
    if (poll(&pfd, 1, 30000) != 1) break;
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    data->append(buf, static_cast<size_t>(n));
    sizes.push_back(static_cast<size_t>(n));
  }
  return sizes;
}

// A message socket of the type as input: each message comes back whole,
// however long, in blocks of at most 4096 bytes, each block one write (the
// output is a message socket too, so the test sees them); an empty message
// is no end.  A sequenced-packet socket ends when its peer closes, a
// datagram socket when it is shut down for reading.
std::vector<Seen> MessagesOfEveryLength(int type) {
  const size_t sizes[] = {70000, 4096, 4097, 1, 0, 5000};
  std::vector<size_t> blocks = {kBanner.size()};
  for (size_t size : sizes) {
    for (size_t left = size; left > 0; left -= std::min(left, size_t{4096}))
      blocks.push_back(std::min(left, size_t{4096}));
  }
  Ends in = SocketPair(type), out = SocketPair(SOCK_SEQPACKET);
  Piped p = StartPiped(Options(in.theirs.get(), out.theirs.get()));
  out.theirs.Close();
  std::string sent;
  for (size_t size : sizes) {
    const std::string message = RandomBytes(size, static_cast<unsigned>(size));
    EXPECT_EQ(send(in.ours.get(), message.data(), message.size(), 0), static_cast<ssize_t>(size));
    sent += message;
  }
  std::string back;
  std::vector<size_t> got = ReadMessages(out.ours.get(), kBanner.size() + sent.size(), &back);
  // The blocks that came back are the first of those above (the row says
  // how many bytes come back).
  blocks.resize(std::min(blocks.size(), got.size()));
  EXPECT_EQ(got, blocks);
  if (type == SOCK_DGRAM) {
    EXPECT_EQ(shutdown(in.theirs.get(), SHUT_RD), 0);
  }
  in.ours.Close();
  in.theirs.Close();
  return {Saw("", sent, Exchange(p.pid, Fd(), "", Fd(), std::move(p.err)), back)};
}

// Empty messages are data like any other, blocking or not: what follows
// one comes back, and when the peer goes (or the socket is shut down for
// reading) with messages still held behind empty ones, those come back
// before the end.
std::vector<Seen> EmptyMessagesAmongOthers(int type) {
  std::vector<Seen> seen;
  for (bool nonBlocking : {false, true}) {
    Ends in = SocketPair(type);
    EXPECT_EQ(fcntl(in.theirs.get(), F_SETFL, nonBlocking ? O_NONBLOCK : 0), 0);
    Piped p = StartPiped(Options(in.theirs.get()));
    for (const char *message : {"", "held"})
      EXPECT_EQ(send(in.ours.get(), message, strlen(message), 0), static_cast<ssize_t>(strlen(message)));
    std::string out = ReadExactly(p.out.get(), kBanner.size() + 4);
    for (const char *message : {"", "tail"})
      EXPECT_EQ(send(in.ours.get(), message, strlen(message), 0), static_cast<ssize_t>(strlen(message)));
    if (type == SOCK_DGRAM) {
      EXPECT_EQ(shutdown(in.theirs.get(), SHUT_RD), 0);
    }
    in.ours.Close();
    in.theirs.Close();
    seen.push_back(Saw(nonBlocking ? "non-blocking" : "blocking", "heldtail",
                       Exchange(p.pid, Fd(), "", std::move(p.out), std::move(p.err)), out));
  }
  return seen;
}

// A message the program has no memory left to hold (a data limit of four
// pages): the read fails with a report, and the message is still in the
// socket, whole.
std::vector<Seen> MessageThatCannotBeHeld() {
  if (!IsMusl() || !kProgramAlone) {
    LeaveOut("a message longer than the memory left", "the limit binds only the musl program, run alone");
    return {};
  }
  Ends in = SocketPair(SOCK_SEQPACKET);
  const std::string message = RandomBytes(70000, 14);
  EXPECT_EQ(send(in.ours.get(), message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
  Options options(in.theirs.get());
  options.limits = {{RLIMIT_DATA, 16384}};
  Seen seen = Saw("", message, RunProgram(options));
  std::string kept(100000, '\0');
  EXPECT_EQ(recv(in.theirs.get(), &kept[0], kept.size(), MSG_DONTWAIT), static_cast<ssize_t>(message.size()));
  kept.resize(message.size());
  EXPECT_TRUE(kept == message) << "the message was not kept whole in the socket";
  return {seen};
}

// A connection reset by its peer is no clean end: the peer threw away
// data, and a harness must not take it for a close.  The read fails with
// ERROR_NETNAME_DELETED, as a reset connection's read does under Wine 10.
// Reset here two ways: a TCP peer closing with a linger time of 0, and a
// socket pair's peer closing with the banner unread.
std::vector<Seen> TcpReset() {
  struct sockaddr_in sin;
  Fd listener = OnLoopback(SOCK_STREAM, &sin);
  EXPECT_EQ(listen(listener.get(), 1), 0);
  Ends e;
  e.theirs = Socket(AF_INET, SOCK_STREAM);
  EXPECT_EQ(connect(e.theirs.get(), reinterpret_cast<struct sockaddr *>(&sin), sizeof sin), 0);
  e.ours = Accepted(listener.get());
  Piped p = StartPiped(Options(e.theirs.get()));
  e.theirs.Close();
  std::string out = ReadExactly(p.out.get(), kBanner.size());
  EXPECT_TRUE(WriteAll(e.ours.get(), "abc"));
  out += ReadExactly(p.out.get(), 3);
  struct linger l = {1, 0};
  EXPECT_EQ(setsockopt(e.ours.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l), 0);
  e.ours.Close();
  return {Saw("", "abc", Exchange(p.pid, Fd(), "", std::move(p.out), std::move(p.err)), out)};
}

std::vector<Seen> SocketPairReset() {
  Ends e = SocketPair(SOCK_STREAM);
  Piped p = StartPiped(Options(e.theirs.get(), e.theirs.get()));
  e.theirs.Close();
  AwaitSleeping(p.pid);
  e.ours.Close();
  Seen seen = Saw("", "", Exchange(p.pid, Fd(), "", Fd(), std::move(p.err)));
  seen.outSeen = false;
  return {seen};
}

// Waits the program must sleep through, not spin on: each case keeps the
// program waiting for 200 ms, once it is blocked in its wait, then lets
// it finish, and the processor time it used while it waited must stay
// far below that.  A case that ends at once is held to its whole run's
// time, start-up included, which an emulator or the sanitizers make far
// longer.
constexpr useconds_t kWaitUs = 200000;
constexpr double kMostCpuSeconds = 0.05;
constexpr double kMostRunCpuSeconds = kProgramAlone ? kMostCpuSeconds : 1.0;

// Waits kWaitUs once the program is blocked in its wait; gives the
// processor time it used meanwhile.
double WaitedCpuSeconds(pid_t pid) {
  AwaitSleeping(pid);
  const double before = CpuSecondsSoFar(pid);
  usleep(kWaitUs);
  return CpuSecondsSoFar(pid) - before;
}

// Runs a case through its wait: the case says what it sent, and the
// processor time the program used while it waited (none where it ends
// at once).  That time must stay far below the wait's, or for a case
// that ends at once below a whole run's.
using WaitRun = std::function<Result(std::string *input, double *cpuWaiting)>;
std::vector<Seen> WithoutSpinning(const WaitRun &run, bool outSeen = true) {
  std::string input;
  double cpuWaiting = -1;
  Result r = run(&input, &cpuWaiting);
  if (cpuWaiting >= 0) {
    EXPECT_LT(cpuWaiting, kMostCpuSeconds) << "over a wait of " << kWaitUs / 1e6 << " s";
  } else {
    EXPECT_LT(r.cpuSeconds, kMostRunCpuSeconds) << "for a run that ends at once";
  }
  Seen seen = Saw("", input, r);
  seen.outSeen = outSeen;
  return {seen};
}

// A non-blocking pipe as input, and its writer quiet for a while.
Result IdleNonBlockingInput(std::string *input, double *cpuWaiting) {
  Pipe in;
  EXPECT_EQ(fcntl(in.read.get(), F_SETFL, O_NONBLOCK), 0);
  Piped p = StartPiped(Options(in.read.get()));
  in.read.Close();
  *cpuWaiting = WaitedCpuSeconds(p.pid);
  *input = "late";
  return Exchange(p.pid, std::move(in.write), "late", std::move(p.out), std::move(p.err));
}

// A non-blocking one-page pipe as output, not read for a while.
Result FullNonBlockingOutput(std::string *input, double *cpuWaiting) {
  Pipe pipe;
  EXPECT_EQ(fcntl(pipe.write.get(), F_SETFL, O_NONBLOCK), 0);
  EXPECT_EQ(SetPipeSize(pipe.write.get(), 4096), 4096);
  Piped p = StartPiped(Options(kPipe, pipe.write.get()));
  pipe.write.Close();
  *input = RandomBytes(size_t{3} * 4096, 10);
  EXPECT_TRUE(WriteAll(p.in.get(), *input));
  p.in.Close();
  *cpuWaiting = WaitedCpuSeconds(p.pid);
  return Exchange(p.pid, Fd(), "", std::move(pipe.read), std::move(p.err));
}

// Two connected ends, a socket pair or a pipe, the program's made
// non-blocking: it reads from its end when theyRead, else writes to it.
Ends NonBlockingEnds(bool socket, bool theyRead) {
  Ends e;
  if (socket) {
    e = SocketPair(SOCK_STREAM);
  } else {
    Pipe p;
    e.ours = std::move(theyRead ? p.write : p.read);
    e.theirs = std::move(theyRead ? p.read : p.write);
  }
  EXPECT_EQ(fcntl(e.theirs.get(), F_SETFL, O_NONBLOCK), 0);
  return e;
}

// A non-blocking pipe or socket as input, whose writer goes while the
// program waits.
Result InputWriterGone(bool socket, std::string *input, double *cpuWaiting) {
  Ends e = NonBlockingEnds(socket, true);
  Piped p = StartPiped(Options(e.theirs.get()));
  e.theirs.Close();
  *cpuWaiting = WaitedCpuSeconds(p.pid);
  e.ours.Close();
  *input = "";
  return Exchange(p.pid, Fd(), "", std::move(p.out), std::move(p.err));
}

// A non-blocking pipe or socket as output, with room for a page or so,
// whose reader goes while the program waits to write into it.
Result OutputReaderGone(bool socket, std::string *input, double *cpuWaiting) {
  Ends e = NonBlockingEnds(socket, false);
  int cb = 4096;
  if (socket) {
    EXPECT_EQ(setsockopt(e.theirs.get(), SOL_SOCKET, SO_SNDBUF, &cb, sizeof cb), 0);
  } else {
    EXPECT_EQ(SetPipeSize(e.theirs.get(), cb), cb);
  }
  Piped p = StartPiped(Options(kPipe, e.theirs.get()));
  e.theirs.Close();
  // Far more than the output holds, all in the input pipe at once: the
  // program is left waiting to write.
  EXPECT_EQ(SetPipeSize(p.in.get(), 1 << 20), 1 << 20);
  EXPECT_TRUE(WriteAll(p.in.get(), RandomBytes(1 << 18, 12)));
  *cpuWaiting = WaitedCpuSeconds(p.pid);
  e.ours.Close();
  *input = "";
  return Exchange(p.pid, std::move(p.in), "", Fd(), std::move(p.err));
}

// A non-blocking pseudo-terminal master as output, whose terminal closes
// while the program writes: once the terminal's buffer is full, write()
// says EAGAIN and poll() says POLLHUP, again and again.
Result TerminalClosedUnderOutput(std::string *input, double *) {
  Pty t = OpenRawPty();
  EXPECT_EQ(fcntl(t.master.get(), F_SETFL, O_NONBLOCK), 0);
  Piped p = StartPiped(Options(kPipe, t.master.get()));
  t.master.Close();
  EXPECT_EQ(ReadExactly(t.slave.get(), kBanner.size()), kBanner);
  t.slave.Close();
  EXPECT_TRUE(WriteAll(p.in.get(), RandomBytes(1 << 16, 13)));
  usleep(kWaitUs);
  *input = "";
  return Exchange(p.pid, std::move(p.in), "", Fd(), std::move(p.err));
}

// A non-blocking datagram socket, shut down for reading: it polls
// readable for ever (POLLIN and POLLRDHUP) while every read says EAGAIN.
Fd ShutDownDatagramSocket(int domain) {
  Ends e;
  if (domain == AF_UNIX) {
    e = SocketPair(SOCK_DGRAM);
  } else {
    // Connected, so that shutdown() has a connection to act on.
    struct sockaddr_in sin;
    e.ours = OnLoopback(SOCK_DGRAM, &sin);
    e.theirs = Socket(AF_INET, SOCK_DGRAM);
    EXPECT_EQ(connect(e.theirs.get(), reinterpret_cast<struct sockaddr *>(&sin), sizeof sin), 0);
  }
  EXPECT_EQ(fcntl(e.theirs.get(), F_SETFL, O_NONBLOCK), 0);
  EXPECT_EQ(shutdown(e.theirs.get(), SHUT_RD), 0);
  return std::move(e.theirs);
}

// Linux says EAGAIN for ever on such a socket, and only POLLRDHUP shows
// its end: the portable layer, without it, cannot tell the end from no
// datagram yet, so its tree leaves these rows out.  Where a shut-down
// socket's take gives no bytes, as a blocking one's does, the portable
// layer ends there (the datagram rows of every length and of empty ones).
#ifdef LOOPBACK_PORTABLE
const char *const kShutDownUnseen =
    "a non-blocking datagram socket shut down for reading shows its end only to POLLRDHUP";
#else
const char *const kShutDownUnseen = nullptr;
#endif

// Such a socket as input, before the program starts.  Its end is a
// hang-up, with no wait.
Result DatagramShutDown(int domain, std::string *input) {
  Fd in = ShutDownDatagramSocket(domain);
  Piped p = StartPiped(Options(in.get()));
  in.Close();
  *input = "";
  return Exchange(p.pid, Fd(), "", std::move(p.out), std::move(p.err));
}

// Faults strace makes on descriptors whose other end has gone, where a
// wait that forgot the hang-up would spin for ever: each run ends at once.
Seen EndedAtOnce(const Faulted &f, const std::string &input, const std::string &outBefore = "") {
  EXPECT_GE(f.nInjected, 1);
  EXPECT_LT(f.r.cpuSeconds, kMostCpuSeconds * 4) << "strace and the program together";
  return Saw("", input, f.r, outBefore);
}

// EAGAIN on every write to a pipe whose reader has gone, which polls
// POLLOUT and POLLERR.
std::vector<Seen> WritesUnavailableReaderGone() {
  Fd out = BrokenPipe();
  Seen seen =
      EndedAtOnce(RunFaulted(out.get(), "write", "error=EAGAIN", Sending(""), Options(kPipe, out.get())), "");
  seen.outSeen = false;
  return {seen};
}

// EINTR on every other receive of the next message of a datagram socket
// shut down for reading (a recvmsg(); the others say EAGAIN).
std::vector<Seen> ReceivesInterruptedShutDown() {
  Fd in = ShutDownDatagramSocket(AF_UNIX);
  return {EndedAtOnce(RunFaulted(in.get(), "recvmsg", "error=EINTR:when=2+2", Sending(""), Options(in.get())),
                      "")};
}

// EAGAIN on the writes of a block to a terminal that has hung up, as a
// write says in the moment before the hang-up is done: the write fails
// as the terminal's writes then do, with EIO.
std::vector<Seen> BlockUnavailableTerminalHungUp() {
  Pty t = OpenRawPty();
  std::string out;
  Faulted f = RunFaulted(
      t.slave.get(), "write", "error=EAGAIN:when=2..3",
      [&](Piped p) {
        out = ReadExactly(t.master.get(), kBanner.size());
        t.master.Close();
        return Exchange(p.pid, std::move(p.in), "block", std::move(p.out), std::move(p.err));
      },
      Options(kPipe, t.slave.get()));
  return {EndedAtOnce(f, "block", out)};
}

// A terminal read without a line, VMIN 0 and VTIME 2: a blocking read
// ends after 0.2 s with nothing, an empty read that ends the run; a
// non-blocking one ignores the timer, and the program waits in poll()
// until input comes and the terminal closes.
std::vector<Seen> TerminalWithATimer() {
  std::vector<Seen> seen;
  for (bool nonBlocking : {false, true}) {
    Pty t = OpenPty([](struct termios *tio) {
      tio->c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      tio->c_cc[VMIN] = 0;
      tio->c_cc[VTIME] = 2;
    });
    EXPECT_EQ(fcntl(t.slave.get(), F_SETFL, nonBlocking ? O_NONBLOCK : 0), 0);
    Piped p = StartPiped(Options(t.slave.get()));
    t.slave.Close();
    // A blocking run ends on the timer alone, with no input, however long
    // the program takes to start (seconds, emulated on a loaded machine);
    // a non-blocking one is still waiting well after the timer.
    const useconds_t usLongest = nonBlocking ? 2 * kWaitUs : 60000000;
    siginfo_t info = {};
    for (useconds_t us = 0;; us += 10000) {
      EXPECT_EQ(waitid(P_PID, static_cast<id_t>(p.pid), &info, WEXITED | WNOHANG | WNOWAIT), 0);
      if (info.si_pid != 0 || us >= usLongest) break;
      usleep(10000);
    }
    EXPECT_EQ(info.si_pid != 0, !nonBlocking) << "ended by then";
    std::string typed, out;
    if (info.si_pid == 0) {
      typed = "late";
      EXPECT_TRUE(WriteAll(t.master.get(), typed));
      out = ReadExactly(p.out.get(), kBanner.size() + typed.size());
      t.master.Close();
    }
    Result r = Exchange(p.pid, Fd(), "", std::move(p.out), std::move(p.err));
    EXPECT_LT(r.cpuSeconds, kMostRunCpuSeconds);
    seen.push_back(Saw(nonBlocking ? "non-blocking: waits" : "blocking: ends on the timer", typed, r, out));
  }
  return seen;
}

// Two programs reading one non-blocking pipe: both wake for the data,
// one takes it and the other finds nothing (EAGAIN), which is no end of
// input.  Each must wait on until the writer closes, and no byte may be
// lost.  Each message is written whole (under PIPE_BUF) and alone, so no
// read splits one.  Each program's input is the share it read: all it
// wrote after its banner, as lines that the shares together must match
// with what was sent.
std::vector<Seen> ProgramsSharingANonBlockingInput() {
  Pipe in;
  EXPECT_EQ(fcntl(in.read.get(), F_SETFL, O_NONBLOCK), 0);
  Piped programs[] = {StartPiped(Options(in.read.get())), StartPiped(Options(in.read.get()))};
  in.read.Close();
  std::multiset<std::string> sent, received;
  for (int i = 0; i < 300; i++) {
    const std::string message = "message " + std::to_string(i) + "\n";
    EXPECT_TRUE(WriteAll(in.write.get(), message));
    sent.insert(message);
    usleep(300);
  }
  usleep(kWaitUs);
  for (const Piped &p : programs) {
    siginfo_t info = {};
    EXPECT_EQ(waitid(P_PID, static_cast<id_t>(p.pid), &info, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(info.si_pid, 0) << "a program ended before the writer closed";
  }
  in.write.Close();
  std::vector<Seen> seen;
  for (Piped &p : programs) {
    Result r = Exchange(p.pid, Fd(), "", std::move(p.out), std::move(p.err));
    const std::string share = r.out.substr(std::min(r.out.size(), kBanner.size()));
    std::istringstream lines(share);
    for (std::string line; std::getline(lines, line);) received.insert(line + "\n");
    seen.push_back(Saw("program " + std::to_string(seen.size() + 1), share, r));
  }
  EXPECT_TRUE(received == sent) << received.size() << " messages of " << sent.size();
  return seen;
}

// A terminal whose other side closes ends the input as an empty read
// does, on either side of the pseudo-terminal, blocking or not: the
// kernel answers such a read with EIO or with zero bytes as timing falls,
// and both are the same end.  A terminal that is still there but refuses
// a read, as it refuses a background process that ignores SIGTTIN, is a
// failed read, with that read's own code even where the layer's look at
// the terminal then fails too (poll() says EINVAL under an open-files
// limit of 0).  The other side closes while the program waits for input;
// each variant runs many times, as the race came out either way.
enum Side { kSlave, kMaster, kBackground };  // what the program reads
const int kRuns = LOOPBACK_EMULATED ? 20 : 100;

std::vector<Seen> TerminalHangsUp(Side side, bool nonBlocking, const std::string &typed,
                                  bool noFiles = false) {
  std::vector<Seen> seen;
  for (int run = 0; run < kRuns; run++) {
    Pty t = OpenRawPty();
    Fd &theirs = side == kMaster ? t.master : t.slave;
    Fd &ours = side == kMaster ? t.slave : t.master;
    EXPECT_EQ(fcntl(theirs.get(), F_SETFL, nonBlocking ? O_NONBLOCK : 0), 0);
    Options options(theirs.get());
    options.backgroundOnInput = side == kBackground;
    if (noFiles) options.limits = {{RLIMIT_NOFILE, 0}};
    Piped p = StartPiped(options);
    theirs.Close();
    std::string out = ReadExactly(p.out.get(), kBanner.size());
    if (!typed.empty()) {
      EXPECT_TRUE(WriteAll(ours.get(), typed));
      out += ReadExactly(p.out.get(), typed.size());
    }
    if (side != kBackground) {
      AwaitSleeping(p.pid);
      ours.Close();
    }
    seen.push_back(Saw(std::string(nonBlocking ? "non-blocking, " : "") +
                           (typed.empty() ? "" : "after a line, ") +
                           (noFiles ? "under an open-files limit of 0, " : "") + "run " + std::to_string(run),
                       typed, Exchange(p.pid, Fd(), "", std::move(p.out), std::move(p.err)), out));
  }
  return seen;
}

std::vector<Seen> Joined(std::vector<std::vector<Seen>> parts) {
  std::vector<Seen> all;
  for (auto &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A terminal's master as input, its terminal written more than the
// master's 4096-byte buffer holds and closed at once: the rest still
// passes from the terminal's buffer to the master's after the close, and
// every byte comes back, blocking or not, in every run.
std::vector<Seen> MasterWhoseTerminalWroteAndClosed() {
  const std::string typed = RandomBytes(5000, 15);
  std::vector<Seen> seen;
  for (const bool nonBlocking : {false, true}) {
    for (int run = 0; run < kRuns; run++) {
      Pty t = OpenRawPty();
      EXPECT_EQ(fcntl(t.master.get(), F_SETFL, nonBlocking ? O_NONBLOCK : 0), 0);
      Piped p = StartPiped(Options(t.master.get()));
      t.master.Close();
      EXPECT_TRUE(WriteAll(t.slave.get(), typed));
      t.slave.Close();
      seen.push_back(Saw(std::string(nonBlocking ? "non-blocking, " : "") + "run " + std::to_string(run),
                         typed, Exchange(p.pid, Fd(), "", std::move(p.out), std::move(p.err))));
    }
  }
  return seen;
}

// A terminal as output whose master closes fails the next write with
// EIO, every time: written after the hang-up, or, non-blocking, waited
// for while the master left it full (the wait may end on the hang-up a
// moment before the terminal's writes start to fail).
std::vector<Seen> TerminalHangsUpUnderOutput() {
  std::vector<Seen> seen;
  for (const bool nonBlocking : {false, true}) {
    for (int run = 0; run < kRuns; run++) {
      Pty t = OpenRawPty();
      EXPECT_EQ(fcntl(t.slave.get(), F_SETFL, nonBlocking ? O_NONBLOCK : 0), 0);
      Piped p = StartPiped(Options(kPipe, t.slave.get()));
      t.slave.Close();
      std::string input(4096, 'x');  // one block, written after the hang-up
      std::string out = ReadExactly(t.master.get(), kBanner.size());
      if (nonBlocking) {
        // More than the terminal holds, and more still in the input.
        EXPECT_TRUE(WriteAll(p.in.get(), std::string(1 << 15, 'x')));
        AwaitSleeping(p.pid);
        input = "";
      }
      t.master.Close();
      seen.push_back(Saw(std::string(nonBlocking ? "non-blocking, full when its master closes, "
                                                 : "its master closes after the banner, ") +
                             "run " + std::to_string(run),
                         input, Exchange(p.pid, std::move(p.in), input, Fd(), std::move(p.err)), out));
    }
  }
  return seen;
}

// Pipes the parent made non-blocking: the program must wait for them, not
// fail with EAGAIN.  The test makes both waits happen: each piece of input
// goes in only once all before it has come back, so the program finds its
// input empty, and the output, a one-page pipe, is read only once it has
// stopped filling, so the program finds it full.
std::vector<Seen> NonBlockingPipesFromTheParent() {
  Pipe in, out;
  // The flags belong to the open file descriptions the child shares.
  EXPECT_EQ(fcntl(in.read.get(), F_SETFL, O_NONBLOCK), 0);
  EXPECT_EQ(fcntl(out.write.get(), F_SETFL, O_NONBLOCK), 0);
  EXPECT_EQ(SetPipeSize(out.write.get(), 4096), 4096);
  Piped p = StartPiped(Options(in.read.get(), out.write.get()));
  in.read.Close();
  out.write.Close();
  const std::string input = RandomBytes(1 << 20, 9);
  const size_t kPiece = 50000;
  std::atomic<size_t> echoed{0};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (size_t done = 0; done < input.size() && !stop; done += kPiece) {
      while (echoed < done && !stop) usleep(200);
      if (!WriteAll(in.write.get(), input.substr(done, kPiece))) break;
    }
    in.write.Close();
  });
  std::string output;
  while (output.size() < kBanner.size() + input.size()) {
    // Held full: the program's next write finds no room.
    for (int i = 0, before = -1, now; i < 5000 && ((now = Unread(out.read.get())) == 0 || now != before);
         i++, before = now)
      usleep(1000);
    char buf[4096];
    ssize_t n = read(out.read.get(), buf, sizeof buf);  // what is there
    if (n <= 0) break;
    output.append(buf, static_cast<size_t>(n));
    echoed = output.size() > kBanner.size() ? output.size() - kBanner.size() : 0;
  }
  stop = true;
  writer.join();
  return {Saw("", input, Exchange(p.pid, Fd(), "", std::move(out.read), std::move(p.err)), output)};
}

// A set-up left out for the reason given, or run where there is none.
SetUps::value_type LeftOutFor(const std::string &row, const char *why,
                              const std::function<std::vector<Seen>()> &setUp) {
  return {row, [=] {
            if (why == nullptr) return setUp();
            LeaveOut(row, why);
            return std::vector<Seen>{};
          }};
}

// A set-up whose situation strace makes: left out where strace is
// missing, or for the reason given.
SetUps::value_type WithStrace(const std::string &row, const std::function<std::vector<Seen>()> &setUp,
                              const char *leftOutWhy = nullptr) {
  if (leftOutWhy == nullptr && access(kStrace, X_OK) != 0)
    leftOutWhy = "strace is missing (scripts/deps native installs it)";
  return LeftOutFor(row, leftOutWhy, setUp);
}

// A set-up that needs the tracer: left out where it is not built.
SetUps::value_type WithPollNval(const std::string &row, const std::function<std::vector<Seen>()> &setUp) {
  return LeftOutFor(row, kPollNval[0] == '\0' ? "the tracer runs natively on Linux alone" : nullptr, setUp);
}

// Each set-up of the table's Linux rows, by the name its rows give.
const SetUps &LinuxSetUps() {
  static const SetUps setUps = {
      {"input closed", [] { return std::vector<Seen>{Saw("", "", RunProgram(Options(-1, kPipe)))}; }},
      {"output closed, input unread",
       [] {
         Pipe in;
         EXPECT_TRUE(WriteAll(in.write.get(), "unread"));
         in.write.Close();
         Seen seen = Saw("", "unread", RunProgram(Options(in.read.get(), -1)));
         seen.outSeen = false;
         EXPECT_EQ(ReadExactly(in.read.get(), 6), "unread") << "the input was read";
         return std::vector<Seen>{seen};
       }},
      {"output /dev/full", [] { return IntoOutput(OpenOrAddFailure("/dev/full", O_WRONLY)); }},  // ENOSPC
      {"output /dev/null read-only",
       [] { return IntoOutput(OpenOrAddFailure("/dev/null", O_RDONLY)); }},              // EBADF
      {"output a pipe whose reader has gone", [] { return IntoOutput(BrokenPipe()); }},  // EPIPE
      {"output a file past its size limit at the banner",
       [] { return std::vector<Seen>{PastTheSizeLimit(1, false, 10)}; }},
      {"output a file past its size limit at a block",
       [] { return std::vector<Seen>{PastTheSizeLimit(1, false, kBanner.size() + 100)}; }},
      {"input a file, error a file past its size limit",
       [] { return std::vector<Seen>{PastTheSizeLimit(2, true, 5)}; }},
      {"input a pipe that closes",
       [] {
         std::string everyByte = "\r\n\n\r\x1a\x1a";
         everyByte += std::string("\0\0\r\0\n", 5);
         for (int i = 0; i < 256; i++) everyByte += static_cast<char>(i);
         return std::vector<Seen>{Saw("a line", "some bytes\n", RunPiped("some bytes\n")),
                                  Saw("every byte value", everyByte, RunPiped(everyByte))};
       }},
      {"input a pipe that closes at once", [] { return std::vector<Seen>{Saw("", "", RunPiped(""))}; }},
      {"input a file",
       [] {
         std::vector<Seen> seen;
         for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{2 * 4096 + 1}}) {
           const std::string content = RandomBytes(size, static_cast<unsigned>(size));
           Fd file = TempFile(content);
           seen.push_back(Saw(std::to_string(size) + " bytes", content, RunWith(0, file.get())));
         }
         return seen;
       }},
      {"input a file, error closed",
       [] {
         Fd file = TempFile("file input");
         return std::vector<Seen>{WithInputAndError(file.get(), "file input", -1)};
       }},
      {"input a file, error a pipe whose reader has gone",
       [] {
         Fd file = TempFile("file input"), broken = BrokenPipe();
         return std::vector<Seen>{WithInputAndError(file.get(), "file input", broken.get())};
       }},
      {"input /dev/null write-only",
       [] {
         Fd in = OpenOrAddFailure("/dev/null", O_WRONLY);  // EBADF
         return std::vector<Seen>{WithInputAndError(in.get(), "", kPipe)};
       }},
      {"input /dev/null write-only, error closed",
       [] {
         Fd in = OpenOrAddFailure("/dev/null", O_WRONLY);
         return std::vector<Seen>{WithInputAndError(in.get(), "", -1)};
       }},
      {"input /dev/null write-only, error a pipe whose reader has gone",
       [] {
         Fd in = OpenOrAddFailure("/dev/null", O_WRONLY), broken = BrokenPipe();
         return std::vector<Seen>{WithInputAndError(in.get(), "", broken.get())};
       }},
      {"input a directory",
       [] {
         Fd in = OpenOrAddFailure("/", O_RDONLY | O_DIRECTORY);  // EISDIR
         return std::vector<Seen>{WithInputAndError(in.get(), "", kPipe)};
       }},
      {"input an idle non-blocking pipe, no descriptor allowed",
       [] {
         // Its writer open: the wait for it, poll(), fails (EINVAL).
         if (!kProgramAlone) {
           LeaveOut("input an idle non-blocking pipe, no descriptor allowed", kLimitsBindTheRuntime);
           return std::vector<Seen>{};
         }
         Pipe idle;
         EXPECT_EQ(fcntl(idle.read.get(), F_SETFL, O_NONBLOCK), 0);
         Options options(idle.read.get());
         options.limits = {{RLIMIT_NOFILE, 0}};
         return std::vector<Seen>{Saw("", "", RunProgram(options))};
       }},
      {"output a pipe whose reader goes after the banner",
       [] {
         Pipe in;
         Piped p = StartPiped(Options(in.read.get()));
         EXPECT_EQ(ReadExactly(p.out.get(), kBanner.size()), kBanner);
         p.out.Close();
         // Two full blocks at once: the first one's write fails, the
         // second must still be in the pipe afterwards.
         const std::string first(4096, 'a'), second(4096, 'b');
         EXPECT_TRUE(WriteAll(in.write.get(), first + second));
         in.write.Close();
         Seen seen = Saw("", first + second, Exchange(p.pid, Fd(), "", Fd(), std::move(p.err)));
         seen.outSeen = false;
         EXPECT_EQ(ReadExactly(in.read.get(), 8192), second) << "the program read on";
         return std::vector<Seen>{seen};
       }},
      {"input and output a terminal, Ctrl+D on an empty line", TerminalEndedByCtrlD},
      {"input and output a stream socket whose peer shuts down its writing", SocketPeerShutsDown},
      {"input sequenced packets of every length, then the end",
       [] { return MessagesOfEveryLength(SOCK_SEQPACKET); }},
      {"input datagrams of every length, then a shut-down for reading",
       [] { return MessagesOfEveryLength(SOCK_DGRAM); }},
      {"input sequenced packets, empty ones among them, then the end",
       [] { return EmptyMessagesAmongOthers(SOCK_SEQPACKET); }},
      {"input datagrams, empty ones among them, then a shut-down for reading",
       [] { return EmptyMessagesAmongOthers(SOCK_DGRAM); }},
      {"input a message longer than the memory left to hold it", MessageThatCannotBeHeld},
      {"input a TCP connection its peer resets", TcpReset},
      {"input and output a socket pair whose peer closes with the banner unread", SocketPairReset},
      {"input a terminal with a read timer", TerminalWithATimer},
      {"input a terminal whose master closes",
       [] {
         return Joined({TerminalHangsUp(kSlave, false, ""), TerminalHangsUp(kSlave, true, ""),
                        TerminalHangsUp(kSlave, false, "typed\n"), TerminalHangsUp(kSlave, true, "typed\n")});
       }},
      {"input a master whose terminal closes after a line",
       [] {
         return Joined(
             {TerminalHangsUp(kMaster, false, "typed\n"), TerminalHangsUp(kMaster, true, "typed\n")});
       }},
      {"input a terminal read in the background, SIGTTIN ignored",
       [] {
         std::vector<Seen> seen = TerminalHangsUp(kBackground, false, "");
         if (!kProgramAlone) {
           LeaveOut("a terminal read in the background, under an open-files limit of 0",
                    kLimitsBindTheRuntime);
           return seen;
         }
         return Joined({seen, TerminalHangsUp(kBackground, false, "", true)});
       }},
      {"input a master whose terminal wrote 5000 bytes and closed", MasterWhoseTerminalWroteAndClosed},
      {"output a terminal whose master closes after the banner", TerminalHangsUpUnderOutput},
      {"input and output non-blocking pipes of the parent's", NonBlockingPipesFromTheParent},
      {"input a non-blocking pipe that two programs share", ProgramsSharingANonBlockingInput},
      {"input an idle non-blocking pipe, its writer late",
       [] { return WithoutSpinning(IdleNonBlockingInput); }},
      {"output a full non-blocking pipe, read late", [] { return WithoutSpinning(FullNonBlockingOutput); }},
      {"input a non-blocking pipe whose writer goes while the program waits",
       [] {
         return WithoutSpinning([](std::string *in, double *cpu) { return InputWriterGone(false, in, cpu); });
       }},
      {"input a non-blocking stream socket whose peer goes while the program waits",
       [] {
         return WithoutSpinning([](std::string *in, double *cpu) { return InputWriterGone(true, in, cpu); });
       }},
      {"output a non-blocking pipe whose reader goes while the program waits",
       [] {
         return WithoutSpinning([](std::string *in, double *cpu) { return OutputReaderGone(false, in, cpu); },
                                false);
       }},
      {"output a non-blocking stream socket whose peer goes while the program waits",
       [] {
         return WithoutSpinning([](std::string *in, double *cpu) { return OutputReaderGone(true, in, cpu); },
                                false);
       }},
      {"output a non-blocking master whose terminal closes",
       [] { return WithoutSpinning(TerminalClosedUnderOutput, false); }},
      LeftOutFor("input a non-blocking UDP socket shut down for reading", kShutDownUnseen,
                 [] {
                   return WithoutSpinning(
                       [](std::string *in, double *) { return DatagramShutDown(AF_INET, in); });
                 }),
      LeftOutFor("input a non-blocking datagram socket pair shut down for reading", kShutDownUnseen,
                 [] {
                   return WithoutSpinning(
                       [](std::string *in, double *) { return DatagramShutDown(AF_UNIX, in); });
                 }),
      WithStrace("output a pipe whose first write() strace makes return 0",
                 [] { return WriteThatMovesNothing("1"); }),
      WithStrace("output a pipe whose second write() strace makes return 0",
                 [] { return WriteThatMovesNothing("2"); }),
      WithStrace("input a pipe whose writer has gone, its reads all made to say EAGAIN by strace",
                 [] {
                   Pipe pipe;
                   pipe.write.Close();
                   return ReadsNeverAvailable(Fd(pipe.read.Release()));
                 }),
      WithStrace("input a terminal whose master has closed, its reads all made to say EAGAIN by strace",
                 [] {
                   Pty t = OpenRawPty();
                   t.master.Close();
                   return ReadsNeverAvailable(Fd(t.slave.Release()));
                 }),
      WithStrace(
          "input a pipe or stream socket holding bytes, its writer gone, the first 1 to 3 reads made to "
          "say EAGAIN by strace",
          [] {
            return Joined({HeldAfterAHangUp("a pipe", PipeHolding),
                           HeldAfterAHangUp("a stream socket", StreamSocketHolding)});
          }),
      WithStrace(
          "input a master holding bytes, its terminal closed, the first 1 to 3 reads made to say EAGAIN "
          "by strace",
          [] { return HeldAfterAHangUp("a master", MasterHolding); }),
      WithStrace("input a pipe whose writer stays, the first 2 reads made to say EAGAIN by strace",
                 UnavailableWhileTheWriterStays),
      WithStrace("output a pipe whose reader has gone, its writes all made to say EAGAIN by strace",
                 WritesUnavailableReaderGone),
      WithStrace(
          "input a datagram socket pair shut down for reading, every other receive made to say EINTR by "
          "strace",
          ReceivesInterruptedShutDown, kShutDownUnseen),
      WithStrace(
          "output a terminal whose master closes after the banner, the block's writes made to say EAGAIN "
          "by strace",
          BlockUnavailableTerminalHungUp),
      WithPollNval("input an idle non-blocking pipe, its waits made to say POLLNVAL by a tracer",
                   UnpolledInput),
      WithPollNval("output a full non-blocking pipe, its waits made to say POLLNVAL by a tracer",
                   UnpolledOutput),
      WithStrace(
          "output a pipe whose reader has gone, the layer's ignoring of signals made to fail by strace",
          [] {
            Fd broken = BrokenPipe();
            Seen seen = SignalsNotIgnored(Options(kPipe, broken.get()));
            seen.outSeen = false;
            return std::vector<Seen>{seen};
          },
          kSignalRowsLeftOut),
      WithStrace(
          "output a file past its size limit at the banner, the layer's ignoring of signals made to fail by "
          "strace",
          [] {
            Fd file = TempFile();
            Seen seen = SignalsNotIgnored(Options(kPipe, file.get()), 10);
            seen.out = FileContents(file.get());
            return std::vector<Seen>{seen};
          },
          kSignalRowsLeftOut),
  };
  return setUps;
}

#ifdef LOOPBACK_PORTABLE
const char kLayer[] = "portable layer";
#else
const char kLayer[] = "linux layer";
#endif
LOOPBACK_OUTCOME_TESTS(LinuxOutcome, "linux", kLayer, LinuxSetUps)

}  // namespace
