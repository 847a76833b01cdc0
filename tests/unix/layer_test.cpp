// The POSIX layer's own rules, where a run of the program cannot reach them.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#ifdef __linux__
#include <sys/eventfd.h>
#endif
#include <sys/mman.h>
#include <sys/socket.h>
#if __has_include(<sys/syscall.h>)  // not macOS's
#include <sys/syscall.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "lasterror.h"
#include "testlib.h"

namespace {

// The layer's handle for a descriptor of the test's own.  Only
// GetStdHandle makes handles, so borrow standard input's slot.
class Borrowed {
 public:
  explicit Borrowed(int fd) : saved_(dup(STDIN_FILENO)) {
    EXPECT_NE(dup2(fd, STDIN_FILENO), -1);
    handle_ = GetStdHandle(STD_INPUT_HANDLE);
  }
  ~Borrowed() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  HANDLE get() const { return handle_; }

 private:
  int saved_;
  HANDLE handle_;
};

struct Fds {
  int a = -1, b = -1;
  ~Fds() {
    if (a != -1) close(a);
    if (b != -1) close(b);
  }
};

// A pipe in f: its read end in a, and its write end in b, or closed.
void MakePipe(Fds &f, bool writerOpen) {
  Pipe p;
  f.a = p.read.Release();
  if (writerOpen) f.b = p.write.Release();
}

// A socket pair of the type in f: ours in a, its peer in b.
void MakeSocketPair(Fds &f, int type) {
  int s[2];
  ASSERT_EQ(socketpair(AF_UNIX, type, 0, s), 0);
  f.a = s[0];
  f.b = s[1];
}

struct ReadOutcome {
  BOOL ok;
  DWORD count;
  DWORD error;
};

ReadOutcome ReadFrom(int fd) {
  Borrowed h(fd);
  char buf[4096];
  DWORD count = 12345;
  BOOL ok = ReadFile(h.get(), buf, sizeof buf, &count, nullptr);
  return {ok, count, ok ? 0 : GetLastError()};
}

// --- End of input, by kind of descriptor ----------------------------------

TEST(ReadFile, EndOfInputDependsOnTheKindOfDescriptor) {
  const struct {
    const char *name;
    std::function<void(Fds &)> make;  // leaves the descriptor to read in a
    BOOL ok;
    DWORD error;
  } cases[] = {
      {"pipe, writer closed", [](Fds &f) { MakePipe(f, false); }, FALSE, ERROR_BROKEN_PIPE},
      {"socket, peer shut down its sending side",
       [](Fds &f) {
         MakeSocketPair(f, SOCK_STREAM);
         ASSERT_EQ(shutdown(f.b, SHUT_WR), 0);
       },
       FALSE, ERROR_BROKEN_PIPE},
      {"regular file at its end", [](Fds &f) { f.a = TempFile().Release(); }, TRUE, 0},
      {"character device", [](Fds &f) { f.a = open("/dev/null", O_RDONLY); }, TRUE, 0},
      {"terminal, Ctrl+D",
       [](Fds &f) {
         ASSERT_TRUE(OpenTerminal(&f.b, &f.a));
         ASSERT_EQ(write(f.b, "\x04", 1), 1);
       },
       TRUE, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fds f;
    c.make(f);
    ASSERT_NE(f.a, -1);
    ReadOutcome r = ReadFrom(f.a);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.count, 0u);
    EXPECT_EQ(r.error, c.error);
  }
}

// A message socket reads as a message-mode pipe: a message longer than
// the buffer fails its reads with ERROR_MORE_DATA, each delivering a
// part, and the last part succeeds; an empty message is an empty read.
TEST(ReadFile, MessagesComeWholeInParts) {
  for (int type : {SOCK_SEQPACKET, SOCK_DGRAM}) {
    SCOPED_TRACE(type == SOCK_DGRAM ? "datagram" : "sequenced packets");
    Fds f;
    MakeSocketPair(f, type);
    const std::string message = RandomBytes(10000, 3);
    ASSERT_EQ(send(f.b, message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
    ASSERT_EQ(send(f.b, "", 0, 0), 0);
    ASSERT_EQ(send(f.b, "x", 1, 0), 1);
    Borrowed h(f.a);
    std::vector<std::string> reads;
    for (int i = 0; i < 5; i++) {
      char buf[4096];
      DWORD count = 12345;
      BOOL ok = ReadFile(h.get(), buf, sizeof buf, &count, nullptr);
      reads.push_back((ok ? std::string("ok ") : "error " + std::to_string(GetLastError()) + " ") +
                      std::to_string(count));
    }
    const std::string more = "error " + std::to_string(ERROR_MORE_DATA);
    std::vector<std::string> expected = {more + " 4096", more + " 4096", "ok 1808", "ok 0", "ok 1"};
#ifdef LOOPBACK_PORTABLE
    // Without POLLRDHUP an empty datagram is the end, a broken pipe.
    if (type == SOCK_DGRAM) expected[3] = "error " + std::to_string(ERROR_BROKEN_PIPE) + " 0";
#endif
    EXPECT_EQ(reads, expected);
  }
}

// What Windows calls each kind of file, and whether it is a pipe that a
// named pipe's calls know: every pipe and socket here, as each reads as
// a pipe does.
TEST(Handles, KindsOfFile) {
  const struct {
    const char *name;
    std::function<void(Fds &)> make;
    DWORD type;
    BOOL pipe;
    DWORD flags;
  } cases[] = {
      {"pipe", [](Fds &f) { MakePipe(f, true); }, FILE_TYPE_PIPE, TRUE, 0},
      {"stream socket", [](Fds &f) { MakeSocketPair(f, SOCK_STREAM); }, FILE_TYPE_PIPE, TRUE, 0},
      {"datagram socket", [](Fds &f) { f.a = socket(AF_INET, SOCK_DGRAM, 0); }, FILE_TYPE_PIPE, TRUE,
       PIPE_TYPE_MESSAGE},
      {"file", [](Fds &f) { f.a = TempFile().Release(); }, FILE_TYPE_DISK, FALSE, 0},
      {"directory", [](Fds &f) { f.a = open("/", O_RDONLY | O_DIRECTORY); }, FILE_TYPE_DISK, FALSE, 0},
      {"character device", [](Fds &f) { f.a = open("/dev/null", O_RDONLY); }, FILE_TYPE_CHAR, FALSE, 0},
      {"terminal", [](Fds &f) { ASSERT_TRUE(OpenTerminal(&f.b, &f.a)); }, FILE_TYPE_CHAR, FALSE, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fds f;
    c.make(f);
    ASSERT_NE(f.a, -1);
    Borrowed h(f.a);
    EXPECT_EQ(GetFileType(h.get()), c.type);
    DWORD flags = 12345;
    EXPECT_EQ(GetNamedPipeInfo(h.get(), &flags, nullptr, nullptr, nullptr), c.pipe);
    if (c.pipe) {
      EXPECT_EQ(flags, c.flags);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    }
  }
  EXPECT_EQ(GetFileType(INVALID_HANDLE_VALUE), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(GetNamedPipeInfo(nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// --- Failures and the errno table -----------------------------------------

// Every other row of the layer's errno table is made by a real failure,
// here or in the process tests; no descriptor here fails with EACCES.
TEST(LastError, AccessDeniedWithoutARealFailure) { EXPECT_EQ(Win32ErrorFromErrno(EACCES), 5u); }

TEST(LastError, RealFailuresSetTheMappedCode) {
  const struct {
    const char *name;
    std::function<void(Fds &)> make;
    bool write;
    DWORD error;
  } cases[] = {
      {"read from a write-only descriptor", [](Fds &f) { f.a = open("/dev/null", O_WRONLY); }, false,
       ERROR_INVALID_HANDLE},
      {"write to a read-only descriptor", [](Fds &f) { f.a = open("/dev/null", O_RDONLY); }, true,
       ERROR_INVALID_HANDLE},
      {"read from a directory", [](Fds &f) { f.a = open("/", O_RDONLY | O_DIRECTORY); }, false,
       ERROR_INVALID_FUNCTION},
      {"write to a full device", [](Fds &f) { f.a = open("/dev/full", O_WRONLY); }, true, ERROR_DISK_FULL},
#ifdef __linux__  // objects of Linux's own, and the errors only they give
      {"read of an eventfd with too small a buffer", [](Fds &f) { f.a = eventfd(1, 0); }, false,
       ERROR_INVALID_PARAMETER},
      {"write to a sealed memory file",
       [](Fds &f) {
         f.a = memfd_create("sealed", MFD_ALLOW_SEALING);
         ASSERT_EQ(fcntl(f.a, F_ADD_SEALS, F_SEAL_WRITE), 0);
       },
       true, ERROR_ACCESS_DENIED},
#endif
      {"write to a pipe whose reader has gone",
       [](Fds &f) {
         Pipe p;
         f.a = p.write.Release();
       },
       true, ERROR_BROKEN_PIPE},
      {"read from a socket whose peer closed with data unread: a reset",
       [](Fds &f) {
         MakeSocketPair(f, SOCK_STREAM);
         ASSERT_EQ(write(f.a, "x", 1), 1);
         ASSERT_EQ(close(f.b), 0);
         f.b = -1;
       },
       false, ERROR_NETNAME_DELETED},
      {"read from an unconnected socket", [](Fds &f) { f.a = socket(AF_INET, SOCK_STREAM, 0); }, false,
       0x20000000u | ENOTCONN},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fds f;
    c.make(f);
    ASSERT_NE(f.a, -1);
    Borrowed h(f.a);
    char buf[4] = "abc";
    DWORD count = 12345;
    BOOL ok = c.write ? WriteFile(h.get(), buf, 3, &count, nullptr)
                      : ReadFile(h.get(), buf, sizeof buf, &count, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), c.error);
    // The count reads 0 after a failure, even one that wrote nothing.
    EXPECT_EQ(count, 0u);
  }
}

TEST(Handles, NullAndInvalidHandlesFailWithInvalidHandle) {
  std::vector<HANDLE> handles = {nullptr, INVALID_HANDLE_VALUE};
  // Beyond any descriptor, and not descriptor 0 cut to 32 bits.
  if (sizeof(HANDLE) > 4)
    handles.push_back(reinterpret_cast<HANDLE>(static_cast<uintptr_t>((uint64_t{1} << 32) + 1)));
  for (HANDLE h : handles) {
    char buf[16] = {};
    DWORD count = 12345;
    EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);
    count = 12345;
    EXPECT_FALSE(WriteFile(h, buf, sizeof buf, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);
  }
}

TEST(Handles, OpenStandardDescriptorsAreNeverNullOrInvalid) {
  for (DWORD selector : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(selector);
    EXPECT_NE(h, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
  }
  EXPECT_EQ(GetStdHandle(static_cast<DWORD>(-13)), INVALID_HANDLE_VALUE);
}

TEST(Handles, OverlappedOrMissingCountIsAnInvalidParameter) {
  char buf[16] = {};
  DWORD count = 12345;
  alignas(16) char overlapped[64] = {};
  auto *lpOverlapped = reinterpret_cast<LPOVERLAPPED>(overlapped);
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  EXPECT_FALSE(ReadFile(h, buf, sizeof buf, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &count, lpOverlapped));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(WriteFile(h, buf, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(WriteFile(h, buf, 0, &count, lpOverlapped));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A child registers an exit handler that would write to a pipe, then
// calls ExitProcess.
int fdExitHandler = -1;

TEST(ExitProcess, EndsAtOnceWithTheStatusAndRunsNoExitHandler) {
  Pipe p;
  pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    fdExitHandler = p.write.get();
    (void)atexit([] { (void)!write(fdExitHandler, "handler ran", 11); });
    ExitProcess(7);
  }
  p.write.Close();
  int wstatus;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 7);
  char buf[16];
  EXPECT_EQ(read(p.read.get(), buf, sizeof buf), 0) << "an exit handler ran";
}

// --- Blocking, signals and short writes -----------------------------------

std::atomic<int> nSignals;

void CountSignal(int) { nSignals++; }

// Waits until a thread of this process sleeps, blocked in a system call.
void AwaitThreadSleeping(pid_t tid) {
  if (!AwaitBlocked("/proc/self/task/" + std::to_string(tid)))
    ADD_FAILURE() << "thread " << tid << " never slept";
}

#ifdef SYS_gettid
pid_t ThisThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }
#else
pid_t ThisThread() { return -1; }  // no /proc/self/task/TID to watch: AwaitBlocked says never
#endif

// Interrupts the calling thread's blocked system calls with SIGUSR1
// (installed without SA_RESTART, so that each one fails with EINTR):
// kSignals times, each sent while the thread sleeps in a call and once
// the one before has been taken, so that every one interrupts a call.
class Interrupter {
 public:
  static constexpr int kSignals = 20;
  Interrupter() : target_(pthread_self()), tid_(ThisThread()) {
    struct sigaction sa = {};
    sa.sa_handler = CountSignal;
    sigaction(SIGUSR1, &sa, &old_);
    nSignals = 0;
  }
  ~Interrupter() { sigaction(SIGUSR1, &old_, nullptr); }
  // Then runs after().
  std::thread Then(std::function<void()> after) {
    return std::thread([this, after = std::move(after)] {
      for (int i = 1; i <= kSignals; i++) {
        AwaitThreadSleeping(tid_);
        pthread_kill(target_, SIGUSR1);
        for (int n = 0; nSignals < i && n < 100000; n++) usleep(100);
      }
      after();
    });
  }

 private:
  pthread_t target_;
  pid_t tid_;
  struct sigaction old_;
};

// A read blocked in read() or, on a descriptor its owner made
// non-blocking, in poll(): signals that interrupt either are not failures.
TEST(Blocking, InterruptedReadOrPollIsRetried) {
  for (int flags : {0, O_NONBLOCK}) {
    SCOPED_TRACE(flags == 0 ? "read" : "poll");
    Pipe p;
    ASSERT_EQ(fcntl(p.read.get(), F_SETFL, flags), 0);
    Interrupter interrupter;
    std::thread t = interrupter.Then([&] { EXPECT_EQ(write(p.write.get(), "late", 4), 4); });
    ReadOutcome r = ReadFrom(p.read.get());
    t.join();
    EXPECT_EQ(nSignals, Interrupter::kSignals);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.count, 4u);
  }
}

// A read of zero bytes succeeds at once and takes nothing from the pipe.
TEST(ReadFile, ZeroByteReadSucceedsAndConsumesNothing) {
  Pipe p;
  ASSERT_EQ(write(p.write.get(), "kept", 4), 4);
  Borrowed h(p.read.get());
  char buf[8];
  DWORD count = 12345;
  EXPECT_TRUE(ReadFile(h.get(), buf, 0, &count, nullptr));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ReadExactly(p.read.get(), 4), "kept");
}

// Writes 1 MiB through the layer into a small pipe that a second thread
// drains in smaller reads, and checks that all of it arrived unchanged.
BOOL WriteThroughSmallPipe(int flags, bool interrupt) {
  Pipe p;
  EXPECT_GT(SetPipeSize(p.write.get(), 4096), 0);
  EXPECT_EQ(fcntl(p.write.get(), F_SETFL, flags), 0);
  std::string data(1 << 20, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 131 + i / 4096);
  std::string seen;
  BOOL ok = FALSE;
  auto drain = [&] {
    char buf[3000];  // smaller than the pipe: every write is cut short
    ssize_t n;
    while ((n = read(p.read.get(), buf, sizeof buf)) > 0) seen.append(buf, static_cast<size_t>(n));
  };
  std::thread reader;
  std::unique_ptr<Interrupter> interrupter;
  if (interrupt) {
    interrupter = std::make_unique<Interrupter>();
    reader = interrupter->Then(drain);
  } else {
    reader = std::thread(drain);
  }
  {
    Borrowed h(p.write.get());
    DWORD written = 0;
    ok = WriteFile(h.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    EXPECT_EQ(written, data.size());
  }
  EXPECT_EQ(fcntl(p.write.get(), F_GETFL) & O_NONBLOCK, flags & O_NONBLOCK) << "flags changed";
  p.write.Close();
  reader.join();
  EXPECT_TRUE(seen == data) << seen.size() << " bytes arrived";
  return ok;
}

TEST(Blocking, ShortAndInterruptedWritesAreContinued) {
  EXPECT_TRUE(WriteThroughSmallPipe(0, true));
  EXPECT_EQ(nSignals, Interrupter::kSignals);
}

TEST(Blocking, NonBlockingOutputIsWaitedOn) { EXPECT_TRUE(WriteThroughSmallPipe(O_NONBLOCK, false)); }

// The input comes only once the reader sleeps: it waited, in poll().
TEST(Blocking, NonBlockingInputStillBlocksAndKeepsItsFlags) {
  Pipe p;
  ASSERT_EQ(fcntl(p.read.get(), F_SETFL, O_NONBLOCK), 0);
  const pid_t reader = ThisThread();
  std::thread t([&] {
    AwaitThreadSleeping(reader);
    EXPECT_EQ(write(p.write.get(), "ready", 5), 5);
  });
  ReadOutcome r = ReadFrom(p.read.get());
  t.join();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.count, 5u);
  EXPECT_NE(fcntl(p.read.get(), F_GETFL) & O_NONBLOCK, 0);
  // And its end is still the end of a pipe.
  p.write.Close();
  r = ReadFrom(p.read.get());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, ERROR_BROKEN_PIPE);
}

}  // namespace
