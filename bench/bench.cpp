// Measures the native loopback side by side with cat and dd, the way a
// harness uses them: started as processes, fed and drained through pipes.
// The commands take turns round by round, the first of each round in
// rotation, and medians are quoted.  Start-up is also set beside a
// program that only exits: the least that the kernel's exec costs.
//
// usage: loopback_bench [--small]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sched.h>
#ifdef __linux__
#include <sys/ptrace.h>
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "testlib.h"

namespace {

using Clock = std::chrono::steady_clock;
using Argv = std::vector<std::string>;

struct Command {
  std::string name;
  Argv argv;
  std::string banner;  // what it writes before echoing
};

struct Sizes {
  size_t cbStream = 256u << 20;
  int nMessages = 45000;
  int nStarts = 2700;
  int nRounds = 9;
  int nBlocks = 1000;  // copied under callgrind
};

void Die(const char *what) {
  perror(what);
  exit(1);
}

// The environment the instructions are counted in, a shell's least, the
// same wherever the benchmark runs: musl's start-up walks the environment,
// so its size is part of the count, and cat's sets up the locale LANG
// names (without LANG it runs less than half as many instructions).
char *kFixedEnv[] = {const_cast<char *>("PATH=/usr/bin:/bin"), const_cast<char *>("LANG=C.UTF-8"), nullptr};

// Starts argv with the given descriptors as its 0, 1 and 2, and our
// environment or the one given.  The start-up figures use it: posix_spawn
// costs the spawner least, so that what is timed is the command's own
// start.
pid_t Spawn(const Argv &argv, int fdIn, int fdOut, int fdErr, char **envp = environ) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fdIn, 0);
  posix_spawn_file_actions_adddup2(&fa, fdOut, 1);
  posix_spawn_file_actions_adddup2(&fa, fdErr, 2);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    errno = rc;
    Die(args[0]);
  }
  return pid;
}

// Reaps a child, which must have exited with status 0: a figure of a
// failed run is no figure.
void Reap(pid_t pid, const std::string &name) {
  int status = Wait(pid).status;
  if (status != 0) {
    (void)fprintf(stderr, "%s: ended with status %d\n", name.c_str(), status);
    exit(1);
  }
}

// Gives each party of a measurement (the command, the benchmark's
// reader, its writer) a core of its own, the same for every command, so
// that the scheduler's placement does not decide the figures.  With fewer
// cores the parties share them; on a system without Linux's affinity
// calls the scheduler places them.
#ifdef CPU_SETSIZE
class Pinned {
 public:
  enum Party { kReader, kCommand, kWriter };
  Pinned() {
    if (sched_getaffinity(0, sizeof saved_, &saved_) == -1) Die("sched_getaffinity");
    // The last cores: the first tend to take the machine's interrupts.
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && nCpus_ < 3; cpu--)
      if (CPU_ISSET(cpu, &saved_)) cpus_[nCpus_++] = cpu;
  }
  ~Pinned() { sched_setaffinity(0, sizeof saved_, &saved_); }
  // Pins the calling thread; a child spawned next inherits it.
  void Pin(Party party) const {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpus_[party % nCpus_], &set);
    if (sched_setaffinity(0, sizeof set, &set) == -1) Die("sched_setaffinity");
  }

 private:
  cpu_set_t saved_;
  int cpus_[3] = {0, 0, 0};
  int nCpus_ = 0;
};
#else
class Pinned {
 public:
  enum Party { kReader, kCommand, kWriter };
  void Pin(Party) const {}
};
#endif

// Starts the command on its core, with pipes on its input and output,
// reads its banner from the reader's core and echoes one byte through
// it, so that its exec and loading are over before any timing starts.
Piped StartEchoing(const Command &c, const Pinned &pinned, int fdNull) {
  Options options(kPipe, kPipe, fdNull);
  options.program = c.argv[0];
  options.args.assign(c.argv.begin() + 1, c.argv.end());
  pinned.Pin(Pinned::kCommand);
  Piped p = StartPiped(options);
  pinned.Pin(Pinned::kReader);
  if (ReadExactly(p.out.get(), c.banner.size()) != c.banner) Die("banner");
  if (!WriteAll(p.in.get(), "x") || ReadExactly(p.out.get(), 1) != "x") Die("first echo");
  return p;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// MiB/s of a stream pushed in and drained back out, banner excluded.
double Throughput(const Command &c, size_t cbStream, int fdNull) {
  static std::vector<char> chunk(1 << 20, 'x');
  Pinned pinned;
  Piped p = StartEchoing(c, pinned, fdNull);
  Clock::time_point t0 = Clock::now();
  std::thread writer([&] {
    pinned.Pin(Pinned::kWriter);
    for (size_t done = 0; done < cbStream; done += chunk.size())
      if (write(p.in.get(), chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) Die("write");
    p.in.Close();
  });
  static std::vector<char> buf(1 << 16);
  size_t cbBack = 0;
  ssize_t n;
  while ((n = read(p.out.get(), buf.data(), buf.size())) > 0) cbBack += static_cast<size_t>(n);
  double s = Seconds(t0);
  writer.join();
  p.out.Close();
  Reap(p.pid, c.name);
  if (cbBack != cbStream) {
    (void)fprintf(stderr, "%s: %zu of %zu bytes came back\n", c.name.c_str(), cbBack, cbStream);
    exit(1);
  }
  return static_cast<double>(cbStream) / (1 << 20) / s;
}

// Microseconds for each of nMessages single bytes to go in and come back.
std::vector<double> RoundTrips(const Command &c, int nMessages, int fdNull) {
  Pinned pinned;
  Piped p = StartEchoing(c, pinned, fdNull);
  std::vector<double> us;
  for (int i = 0; i < nMessages; i++) {
    char ch = static_cast<char>(i);
    char back;
    Clock::time_point t0 = Clock::now();
    // A read that returns anything has the one byte.
    if (write(p.in.get(), &ch, 1) != 1 || read(p.out.get(), &back, 1) != 1 || back != ch) Die("round trip");
    us.push_back(Seconds(t0) * 1e6);
  }
  p.in.Close();
  p.out.Close();
  Reap(p.pid, c.name);
  return us;
}

// Mean microseconds for each command to start and be reaped, with its
// streams at /dev/null.  The commands take turns start by start, so
// that the machine's drift touches them alike; the spawner and its child
// share one core, since the spawner only waits.
std::map<std::string, double> StartUps(const std::vector<Command> &commands, int nRuns, int fdNull) {
  Pinned pinned;
  pinned.Pin(Pinned::kCommand);
  std::map<std::string, double> us;
  for (int i = 0; i < nRuns; i++)
    for (const Command &c : commands) {
      Clock::time_point t0 = Clock::now();
      Reap(Spawn(c.argv, fdNull, fdNull, fdNull), c.name);
      us[c.name] += Seconds(t0) * 1e6 / nRuns;
    }
  return us;
}

#ifdef __linux__
long HighWaterKib(pid_t pid) {
  char path[64];
  (void)snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE *f = fopen(path, "r");
  if (f == nullptr) Die(path);
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, f) != nullptr)
    if (strncmp(line, "VmHWM:", 6) == 0) kib = strtol(line + 6, nullptr, 10);
  (void)fclose(f);
  return kib;
}

// Peak resident memory of one run with standard input at /dev/null, in
// KiB: the process's high-water mark, read while ptrace holds it at its
// exit.  (A child's ru_maxrss cannot tell: it includes the memory of the
// process that spawned it.)
long PeakKib(const Command &c, int fdNull) {
  std::vector<char *> args;
  for (const std::string &a : c.argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == -1) Die("fork");
  if (pid == 0) {
    for (int fd = 0; fd < 3; fd++) dup2(fdNull, fd);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  long kib = -1;
  int status;
  while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int sig = WSTOPSIG(status);
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
      kib = HighWaterKib(pid);
    else if (sig == SIGTRAP)  // the stop at exec
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
    ptrace(PTRACE_CONT, pid, nullptr, sig == SIGTRAP ? 0 : sig);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || kib <= 0) {
    (void)fprintf(stderr, "%s: no peak memory (wait status %#x)\n", c.name.c_str(),
                  static_cast<unsigned>(status));
    exit(1);
  }
  return kib;
}
#else
// Elsewhere, the spawned child's own ru_maxrss, which wait4 gives: kB on
// the BSDs, bytes on macOS.
long PeakKib(const Command &c, int fdNull) {
  const pid_t pid = Spawn(c.argv, fdNull, fdNull, fdNull);
  struct rusage ru = {};
  int status = 0;
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    (void)fprintf(stderr, "%s: no peak memory (wait status %#x)\n", c.name.c_str(),
                  static_cast<unsigned>(status));
    exit(1);
  }
#ifdef __APPLE__
  return ru.ru_maxrss / 1024;
#else
  return ru.ru_maxrss;
#endif
}
#endif

// User-space instructions of one run with the given standard input, as
// counted by callgrind, in the fixed environment.
double Instructions(const Command &c, int fdIn, int fdNull) {
  Fd log = TempFile();  // callgrind's standard error
  Argv argv = {VALGRIND_PATH, "--tool=callgrind", "--callgrind-out-file=/dev/null"};
  argv.insert(argv.end(), c.argv.begin(), c.argv.end());
  if (access(argv[0].c_str(), X_OK) != 0) Die("valgrind (scripts/deps bench installs it)");
  Reap(Spawn(argv, fdIn, fdNull, log.get(), kFixedEnv), c.name + " under callgrind");
  std::string text = FileContents(log.get());
  size_t at = text.find("Collected : ");
  if (at == std::string::npos) {
    (void)fprintf(stderr, "%s: callgrind counted nothing:\n%s", c.name.c_str(), text.c_str());
    exit(1);
  }
  return std::strtod(text.c_str() + at + 12, nullptr);
}

// User-space instructions for each 4 KiB block copied, start-up and end
// taken away: the difference between a run over nBlocks from a file and
// one over none.  Unlike a time, it is the same from run to run.
double InstructionsPerBlock(const Command &c, int nBlocks, int fdNull) {
  Fd none = TempFile(), blocks = TempFile(RandomBytes(size_t{4096} * static_cast<size_t>(nBlocks), 11));
  return (Instructions(c, blocks.get(), fdNull) - Instructions(c, none.get(), fdNull)) / nBlocks;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs measure(command) for every command, round by round; each round
// starts with the next command, so that none is always first.
template <typename F>
std::map<std::string, std::vector<double>> Rounds(const std::vector<Command> &commands, int nRounds,
                                                  F measure) {
  std::map<std::string, std::vector<double>> results;
  for (int r = 0; r < nRounds; r++)
    for (size_t i = 0; i < commands.size(); i++) {
      const Command &c = commands[(static_cast<size_t>(r) + i) % commands.size()];
      results[c.name].push_back(measure(c));
    }
  return results;
}

void Row(const char *what, const std::vector<Command> &commands, const std::map<std::string, double> &values,
         const char *unit, int precision) {
  printf("%-26s", what);
  for (const Command &c : commands)
    if (values.count(c.name))
      printf("  %10.*f %-7s", precision, values.at(c.name), unit);
    else
      printf("  %10s %-7s", "", "");
  printf("\n");
}

// Targets missed so far.
int nMissed = 0;

// A ratio, and the figure it must reach when op is given.
void Ratio(const char *what, double value, const char *op = nullptr, double target = 0) {
  printf("%-48s %6.3f", what, value);
  if (op != nullptr) {
    bool met = op[0] == '>' ? value >= target : value <= target;
    printf("  (target %s %.2f: %s)", op, target, met ? "met" : "MISSED");
    if (!met) nMissed++;
  }
  printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
  Sizes sizes;
  const bool bSmall = argc > 1 && strcmp(argv[1], "--small") == 0;
  if (bSmall) sizes = {8u << 20, 2100, 60, 3, 10};
  (void)signal(SIGPIPE, SIG_IGN);
  int fdNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fdNull == -1) Die("/dev/null");
  // What each round runs, so that what is printed is what was run.
  const int nMessages = sizes.nMessages / sizes.nRounds;
  const int nStarts = sizes.nStarts / sizes.nRounds;

  const Command loopback = {"loopback", {kLoopbackPath}, kBanner};
  const Command dd = {"dd bs=4096", {"/bin/dd", "bs=4096", "status=none"}, ""};
  const Command cat = {"cat", {"/bin/cat"}, ""};
  const Command empty = {"exit only", {EXIT_ONLY_PATH}, ""};
  // The floor program is written for some processors only.
  const bool bFloor = empty.argv[0][0] != '\0';
  std::vector<Command> all = {loopback, dd, cat};
  const std::vector<Command> echoing = {loopback, dd, cat};
  std::vector<Command> starting = {loopback, cat};
  if (bFloor) {
    all.push_back(empty);
    starting.push_back(empty);
  }

  printf("loopback benchmark: %zu MiB stream, %d round trips, %d starts, %d rounds, %u cores\n\n",
         sizes.cbStream >> 20, nMessages * sizes.nRounds, nStarts * sizes.nRounds, sizes.nRounds,
         std::thread::hardware_concurrency());
  printf("%-26s", "");
  for (const Command &c : all) printf("  %-18s", c.name.c_str());
  printf("\n");

  using Figures = std::map<std::string, std::vector<double>>;  // a value a round
  Figures mbps =
      Rounds(echoing, sizes.nRounds, [&](const Command &c) { return Throughput(c, sizes.cbStream, fdNull); });
  Figures us = Rounds(echoing, sizes.nRounds,
                      [&](const Command &c) { return Median(RoundTrips(c, nMessages, fdNull)); });
  Figures startUs;
  for (int r = 0; r < sizes.nRounds; r++)
    for (const auto &kv : StartUps(starting, nStarts, fdNull)) startUs[kv.first].push_back(kv.second);
  Figures peakKib = Rounds(starting, sizes.nRounds,
                           [&](const Command &c) { return static_cast<double>(PeakKib(c, fdNull)); });
  std::map<std::string, double> instr;
  for (const Command &c : starting) instr[c.name] = Instructions(c, fdNull, fdNull);
  std::map<std::string, double> perBlock;
  for (const Command &c : {loopback, dd}) perBlock[c.name] = InstructionsPerBlock(c, sizes.nBlocks, fdNull);

  auto medians = [](const Figures &m) {
    std::map<std::string, double> out;
    for (const auto &kv : m) out[kv.first] = Median(kv.second);
    return out;
  };
  // The rounds are equal in size: the mean of their means is the mean.
  std::map<std::string, double> startMean;
  for (const auto &kv : startUs)
    startMean[kv.first] =
        std::accumulate(kv.second.begin(), kv.second.end(), 0.0) / static_cast<double>(kv.second.size());

  Row("throughput (median)", all, medians(mbps), "MiB/s", 1);
  Row("round trip, 1 byte (median)", all, medians(us), "us", 2);
  Row("start-up wall time (mean)", all, startMean, "us", 1);
  Row("start-up instructions", all, instr, "instr", 0);
  Row("instructions per block", all, perBlock, "instr", 1);
  Row("peak resident memory", all, medians(peakKib), "KiB", 0);
  printf(
      "\nRatios: the median over the rounds of each round's ratio, its runs\nmade back to back (start-ups: "
      "taking turns start by start).\n");

  // The machine's speed drifts; within a round it drifts least.
  auto ratio = [&](const Figures &f, const char *a, const char *b) {
    std::vector<double> r;
    for (size_t i = 0; i < f.at(a).size(); i++) r.push_back(f.at(a)[i] / f.at(b)[i]);
    return Median(r);
  };
  // Per block and per message the three make the same system calls, so
  // these time ratios scatter around 1 with the machine and carry no
  // target; the instructions per block, the same from run to run, do.
  Ratio("throughput: loopback / dd bs=4096", ratio(mbps, "loopback", "dd bs=4096"));
  Ratio("throughput: loopback / cat", ratio(mbps, "loopback", "cat"));
  Ratio("round trip: loopback / cat", ratio(us, "loopback", "cat"));
  Ratio("round trip: loopback / dd bs=4096", ratio(us, "loopback", "dd bs=4096"));
  if (bFloor)
    Ratio("start-up wall time: loopback / exit only", ratio(startUs, "loopback", "exit only"), "<=", 1.2);
  Ratio("start-up wall time: loopback / cat", ratio(startUs, "loopback", "cat"), "<=", 0.4);
  Ratio("start-up instructions: loopback / cat", instr["loopback"] / instr["cat"], "<=", 0.02);
  Ratio("instructions per block: loopback / dd bs=4096", perBlock["loopback"] / perBlock["dd bs=4096"],
        "<=", 1.0);
  if (bFloor) Ratio("peak memory: loopback / exit only", ratio(peakKib, "loopback", "exit only"));
  Ratio("peak memory: loopback / cat", ratio(peakKib, "loopback", "cat"), "<=", 0.1);
  if (!bFloor) printf("\nNo exit-only program is written for this processor: its rows are left out.\n");
  // A smoke run's figures are too few to hold to a target.
  if (nMissed > 0 && !bSmall) {
    printf("\n%d target%s missed.\n", nMissed, nMissed == 1 ? "" : "s");
    return 1;
  }
  return 0;
}
