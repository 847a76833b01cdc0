#include "testlib.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#if __has_include(<sys/syscall.h>)  // not macOS's
#include <sys/syscall.h>
#endif
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

namespace {

// Bounds one wait for progress, 30 s, not a whole run: each poll() starts it anew.
constexpr int kStallMs = 30000;

void Die(const char *what) {
  perror(what);
  abort();
}

double Seconds(const struct timeval &tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// In the child: see Options::backgroundOnInput.  Async-signal-safe.
void MoveToBackgroundOfInput() {
  // A fresh session has no controlling terminal, which TIOCSCTTY requires; setsid() succeeds
  // because a newly forked child leads no process group.
  if (setsid() == -1 || ioctl(0, TIOCSCTTY, 0) == -1) _exit(126);
  pid_t pid = fork();
  if (pid == -1) _exit(126);
  if (pid > 0) {
    int wstatus;
    while (waitpid(pid, &wstatus, 0) == -1)
      if (errno != EINTR) _exit(126);
    // The caller knows only this process's pid, so the session leader stays behind and passes on
    // how its child ended.
    _exit(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus));
  }
  // The terminal's foreground group stays the leader's, so a group of its own puts this process in
  // the background. With SIGTTIN ignored, which lasts across exec, its reads fail with EIO instead
  // of stopping it.
  if (setpgid(0, 0) == -1) _exit(126);
  (void)signal(SIGTTIN, SIG_IGN);
}

// Closes every descriptor above the standard streams: by close_range
// where the kernel has it (Linux 5.9), else one by one, up to the limit.
void CloseFromThree() {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
#endif
  struct rlimit rl = {};
  const rlim_t fdEnd =
      getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY ? rl.rlim_cur : 65536;
  for (rlim_t fd = 3; fd < fdEnd; fd++) (void)close(static_cast<int>(fd));
}

}  // namespace

Result Wait(pid_t pid) {
  int wstatus;
  struct rusage ru;
  // Looked at often at first, as most children end at once, then every
  // 10 ms until the limit.
  for (useconds_t us = 100, waited = 0;; waited += us, us = std::min<useconds_t>(us * 2, 10000)) {
    pid_t done = wait4(pid, &wstatus, WNOHANG, &ru);
    if (done == pid) break;
    if (done == -1 && errno != EINTR) Die("wait4");
    if (waited >= kStallMs * 1000u) {
      (void)fprintf(stderr, "harness: process %d still running after %d s: killed\n", static_cast<int>(pid),
                    kStallMs / 1000);
      kill(-pid, SIGKILL);  // its group
      while (wait4(pid, &wstatus, 0, &ru) == -1)
        if (errno != EINTR) Die("wait4");
      break;
    }
    usleep(us);
  }
  Result result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.cpuSeconds = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
  return result;
}

const char kLoopbackPath[] = LOOPBACK_PATH;

Fd &Fd::operator=(Fd &&other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

// The caller takes over closing the descriptor; -1 marks this object as empty.
int Fd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::Close() {
  if (fd_ != -1 && close(fd_) == -1) Die("close");
  fd_ = -1;
}

// Both ends closed on exec: by pipe2, or just after pipe on macOS, whose
// headers give pipe2 from macOS 27 on only, and in the portable tree.
Pipe::Pipe() {
  int fds[2];
#if defined(__APPLE__) || defined(LOOPBACK_PORTABLE)
  if (pipe(fds) == -1 || fcntl(fds[0], F_SETFD, FD_CLOEXEC) == -1 || fcntl(fds[1], F_SETFD, FD_CLOEXEC) == -1)
    Die("pipe");
#else
  if (pipe2(fds, O_CLOEXEC) == -1) Die("pipe2");
#endif
  read = Fd(fds[0]);
  write = Fd(fds[1]);
}

pid_t Start(const Options &options) {
  // The test itself must survive writing to a child that has gone.
  (void)signal(SIGPIPE, SIG_IGN);

  std::vector<char *> argv, envp;
  static char szEmulator[] = LOOPBACK_EMULATOR;
  for (const std::string &arg : options.wrapper) argv.push_back(const_cast<char *>(arg.c_str()));
  if (szEmulator[0] != '\0' && options.program.empty()) argv.push_back(szEmulator);
  argv.push_back(const_cast<char *>(options.program.empty() ? kLoopbackPath : options.program.c_str()));
  for (const std::string &arg : options.args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  for (const std::string &var : options.env) envp.push_back(const_cast<char *>(var.c_str()));
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == -1) Die("fork");
  if (pid > 0) return pid;

  // In the child: only async-signal-safe calls from here on.
  const int from[3] = {options.fdIn, options.fdOut, options.fdErr};
  int moved[3];
  for (int i = 0; i < 3; i++) {
    moved[i] = from[i] == -1 ? -1 : fcntl(from[i], F_DUPFD, 10);
    // A stream the harness failed to give would look like one it left
    // closed on purpose.
    if (from[i] != -1 && moved[i] == -1) _exit(126);
  }
  for (int i = 0; i < 3; i++) {
    if (moved[i] == -1)
      close(i);
    else if (dup2(moved[i], i) == -1)
      _exit(126);
  }
  CloseFromThree();
  // What we ignore the child would inherit: put every signal back.
  for (int sig = 1; sig < NSIG; sig++) (void)signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  (void)sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const Limit &limit : options.limits) {
    struct rlimit rl = {limit.value, limit.value};
    if (setrlimit(limit.resource, &rl) == -1) _exit(126);
  }
  // A process group of its own, which a kill on a stall ends whole: a
  // wrapper's child too (strace's, which outlives strace).
  if (options.backgroundOnInput)
    MoveToBackgroundOfInput();
  else if (setpgid(0, 0) == -1)
    _exit(126);
  execve(argv[0], argv.data(), options.replaceEnv ? envp.data() : environ);
  _exit(127);
}

Result Exchange(pid_t pid, Fd fdIn, const std::string &input, Fd fdOut, Fd fdErr) {
  std::string out, err;
  size_t cbSent = 0;
  if (fdIn.get() != -1 && input.empty()) fdIn.Close();
  while (fdIn.get() != -1 || fdOut.get() != -1 || fdErr.get() != -1) {
    struct pollfd pfds[3] = {{fdIn.get(), POLLOUT, 0}, {fdOut.get(), POLLIN, 0}, {fdErr.get(), POLLIN, 0}};
    int n = poll(pfds, 3, kStallMs);
    if (n == -1 && errno == EINTR) continue;
    if (n <= 0) {
      (void)fprintf(stderr, "harness: process %d stalled for %d s: killed\n", static_cast<int>(pid),
                    kStallMs / 1000);
      kill(-pid, SIGKILL);  // its group
      break;
    }
    if (pfds[0].revents) {
      ssize_t k = write(fdIn.get(), input.data() + cbSent, input.size() - cbSent);
      if (k > 0) cbSent += static_cast<size_t>(k);
      if (k == -1 || cbSent == input.size()) fdIn.Close();  // done, or the child stopped reading
    }
    Fd *sources[2] = {&fdOut, &fdErr};
    std::string *sinks[2] = {&out, &err};
    for (int i = 0; i < 2; i++) {
      if (!pfds[i + 1].revents) continue;
      char buf[65536];
      ssize_t k = read(sources[i]->get(), buf, sizeof buf);
      if (k > 0)
        sinks[i]->append(buf, static_cast<size_t>(k));
      else
        sources[i]->Close();
    }
  }
  Result result = Wait(pid);
  result.out = std::move(out);
  result.err = std::move(err);
  return result;
}

Piped StartPiped(Options options) {
  Pipe pipes[3];
  // These point into the by-value copy of options, so replacing kPipe with real descriptors leaves
  // the caller's untouched.
  int *slots[3] = {&options.fdIn, &options.fdOut, &options.fdErr};
  Fd ours[3];
  for (int i = 0; i < 3; i++) {
    if (*slots[i] != kPipe) continue;
    Pipe &p = pipes[i];
    *slots[i] = i == 0 ? p.read.get() : p.write.get();
    ours[i] = std::move(i == 0 ? p.write : p.read);
  }
  pid_t pid = Start(options);
  // The child's ends close here, so that only the child holds them and
  // each end of a stream is seen where it happens.
  return {pid, std::move(ours[0]), std::move(ours[1]), std::move(ours[2])};
}

Result RunProgram(Options options, const std::string &input) {
  Piped p = StartPiped(std::move(options));
  return Exchange(p.pid, std::move(p.in), input, std::move(p.out), std::move(p.err));
}

Result RunPiped(const std::string &input, const std::vector<std::string> &args) {
  Options options;
  options.args = args;
  return RunProgram(std::move(options), input);
}

// Returns fewer bytes on end of input, error or stall, so callers must check the size. It never
// takes more than count: for 70000 it asks for 65536, then at most 4464.
std::string ReadExactly(int fd, size_t count) {
  std::string data;
  while (data.size() < count) {
    struct pollfd pfd = {fd, POLLIN, 0};
    if (poll(&pfd, 1, kStallMs) <= 0) break;
    char buf[65536];
    size_t want = std::min(sizeof buf, count - data.size());
    ssize_t k = read(fd, buf, want);
    if (k <= 0) break;
    data.append(buf, static_cast<size_t>(k));
  }
  return data;
}

bool WriteAll(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t k = write(fd, data.data() + done, data.size() - done);
    if (k == -1 && errno == EINTR) continue;
    if (k == -1) return false;
    done += static_cast<size_t>(k);
  }
  return true;
}

namespace {

// Unnamed from the start where the system can (Linux's O_TMPFILE), else
// made with a name and unlinked at once.  The tests' portable ways, which
// other systems take, are taken on Linux too where the layer's are
// (LOOPBACK_PORTABLE), so that they are run.
Fd UnnamedFile() {
#if defined(O_TMPFILE) && !defined(LOOPBACK_PORTABLE)
  Fd fd(open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd.get() == -1) Die("open O_TMPFILE");
#else
  char path[] = "/tmp/loopback-test.XXXXXX";
  Fd fd(mkstemp(path));
  if (fd.get() == -1) Die("mkstemp");
  if (unlink(path) == -1 || fcntl(fd.get(), F_SETFD, FD_CLOEXEC) == -1) Die(path);
#endif
  return fd;
}

}  // namespace

Fd TempFile(const std::string &data) {
  Fd fd = UnnamedFile();
  if (!WriteAll(fd.get(), data)) Die("write");
  if (lseek(fd.get(), 0, SEEK_SET) == -1) Die("lseek");
  return fd;
}

int SetPipeSize(int fd, int cb) {
#ifdef F_SETPIPE_SZ
  return fcntl(fd, F_SETPIPE_SZ, cb);
#else
  (void)fd;
  (void)cb;
  errno = ENOTSUP;
  return -1;
#endif
}

bool OpenTerminal(int *controller, int *terminal) {
  Fd fd(posix_openpt(O_RDWR | O_NOCTTY));
  if (fd.get() == -1 || grantpt(fd.get()) == -1 || unlockpt(fd.get()) == -1) return false;
  const char *name = ptsname(fd.get());
  if (name == nullptr) return false;
  *terminal = open(name, O_RDWR | O_NOCTTY);
  if (*terminal == -1) return false;
  *controller = fd.Release();
  return true;
}

std::string FileContents(int fd) {
  std::string data;
  char buf[65536];
  off_t off = 0;
  ssize_t k;
  // pread leaves the shared offset alone, so a process still writing through it is not disturbed.
  while ((k = pread(fd, buf, sizeof buf, off)) > 0) {
    data.append(buf, static_cast<size_t>(k));
    off += k;
  }
  if (k == -1) Die("pread");
  return data;
}

// The standard fixes mt19937's sequence, so the same stream number gives the same bytes in every
// run.
std::string RandomBytes(size_t count, unsigned stream) {
  std::mt19937 gen(stream);
  std::string data(count, '\0');
  for (char &c : data) c = static_cast<char>(gen());
  return data;
}

namespace {

std::string ReadWhole(const std::string &path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The fields of a stat file after the name, in parentheses, which may
// hold anything: the state first.
std::string StatFields(const std::string &taskDir) {
  const std::string stat = ReadWhole(taskDir + "/stat");
  const size_t end = stat.rfind(") ");
  return end == std::string::npos ? "" : stat.substr(end + 2);
}

// The system call a task is blocked in, by its number from
// /proc/.../syscall; -1 where that file names none or cannot be read.
long BlockedCall(const std::string &taskDir) {
  std::istringstream fields(ReadWhole(taskDir + "/syscall"));
  long n = 0;
  if (!(fields >> n)) return -1;  // "running", or no file
  return n;
}

// Whether a call is one the program waits in for its streams, by the
// names each processor's C library may call them by (Linux's numbers, as
// only Linux's /proc gives one).
#ifdef __linux__
bool IsStreamWait(long n) {
  static const long calls[] = {
      SYS_read,         SYS_write, SYS_recvfrom, SYS_ppoll,
#ifdef SYS_poll
      SYS_poll,
#endif
#ifdef SYS_recv
      SYS_recv,
#endif
#ifdef SYS_ppoll_time64
      SYS_ppoll_time64,
#endif
  };
  return std::find(std::begin(calls), std::end(calls), n) != std::end(calls);
}
#else
bool IsStreamWait(long) { return false; }
#endif

}  // namespace

bool AwaitBlocked(const std::string &taskDir) {
  // Under an emulator /proc/.../syscall gives the host's call numbers,
  // which are not the ones this program was built with.
  const bool emulated = LOOPBACK_EMULATOR[0] != '\0';
  for (int i = 0; i < 100000; i++) {
    // An emulator's threads, and the program's start-up under it, wait on
    // futexes: those are not the call.
    const std::string wchan = ReadWhole(taskDir + "/wchan");
    if (StatFields(taskDir).compare(0, 1, "S") == 0 && !wchan.empty() && wchan != "0" &&
        wchan.find("futex") == std::string::npos) {
      const long call = emulated ? -1 : BlockedCall(taskDir);
      if (call == -1 || IsStreamWait(call)) return true;
    }
    usleep(100);
  }
  return false;
}

double CpuSecondsSoFar(pid_t pid) {
  const std::string taskDir = "/proc/" + std::to_string(pid);
  std::istringstream fields(StatFields(taskDir));
  if (fields.str().empty()) Die((taskDir + "/stat, the processor time").c_str());
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; i++)  // utime and stime are fields 14 and 15
    if (i >= 14) ticks += std::stoull(field);
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}
