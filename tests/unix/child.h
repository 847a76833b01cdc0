// Starting the program as a harness would, with descriptors of the test's
// choosing as its standard streams, and collecting what it writes.
#ifndef LOOPBACK_TESTS_CHILD_H
#define LOOPBACK_TESTS_CHILD_H

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

inline const std::string kBanner = "Standard IO Loopback program\r\n9. June 2005\r\n";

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

// How the child starts.  It always starts as a careful harness's child
// would: every signal at its default disposition and none blocked.
struct Options {
  explicit Options(int in = -1, int out = -1, int err = -1) : fdIn(in), fdOut(out), fdErr(err) {}
  // Descriptors that become the child's 0, 1 and 2; -1 leaves it closed.
  int fdIn, fdOut, fdErr;
  std::vector<std::string> args;
  // A command that runs the program, such as strace and its options.
  std::vector<std::string> wrapper;
  // The child's environment, in place of ours.
  bool replaceEnv = false;
  std::vector<std::string> env;
  std::vector<Limit> limits;
};

pid_t Start(const Options &options);

struct Result {
  int status = -1;
  std::string out, err;
};

// Writes input to fdIn and closes it, reads fdOut and fdErr (each may be
// -1) to their end, then reaps the child.  A child still running after
// 30 s is killed, which shows as status 137.
Result Exchange(pid_t pid, Fd fdIn, const std::string &input, Fd fdOut, Fd fdErr);

// The program running with pipes on all three streams: ours are the far
// ends (we write to in, read from out and err), the child's are closed.
struct Piped {
  pid_t pid;
  Fd in, out, err;
};
Piped StartPiped(const std::vector<std::string> &args = {});

// The usual harness: pipes on all three streams.
Result RunPiped(const std::string &input, const std::vector<std::string> &args = {});

// Reads until count bytes or the end; fails the read on a 30 s stall.
std::string ReadExactly(int fd, size_t count);
void WriteAll(int fd, const std::string &data);

// An unnamed temporary file, holding data, positioned at its start.
Fd TempFile(const std::string &data = "");
std::string FileContents(int fd);

std::string RandomBytes(size_t count, unsigned stream);

#endif
