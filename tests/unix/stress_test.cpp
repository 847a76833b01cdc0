// Long streams and many short runs with faults at random points.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <thread>

#include "child.h"

namespace {

// FNV-1a, 64 bits, over a stream fed in pieces of any size.
class Hash {
 public:
  void Add(const char *p, size_t n) {
    for (size_t i = 0; i < n; i++) h_ = (h_ ^ static_cast<unsigned char>(p[i])) * 0x100000001b3u;
  }
  uint64_t get() const { return h_; }

 private:
  uint64_t h_ = 0xcbf29ce484222325u;
};

// Pauses now and then, for up to a millisecond.
void MaybePause(std::mt19937 &gen) {
  if (gen() % 64 == 0) usleep(gen() % 1000);
}

TEST(Stress, OneGibibyteInRandomChunksWithPausesComesBackWhole) {
  const uint64_t cbTotal = uint64_t{1} << 30;
  Piped p = StartPiped();
  Hash sent;
  std::thread writer([&sent, fd = std::move(p.in)] {
    std::mt19937 gen(1);
    std::mt19937_64 bytes(2);
    std::vector<uint64_t> chunk(200000 / 8 + 1);
    for (uint64_t done = 0; done < cbTotal;) {
      size_t size = std::min<uint64_t>(cbTotal - done, 1 + gen() % 200000);
      for (size_t i = 0; i < size / 8 + 1; i++) chunk[i] = bytes();
      const char *p = reinterpret_cast<const char *>(chunk.data());
      sent.Add(p, size);
      WriteAll(fd.get(), std::string(p, size));
      done += size;
      MaybePause(gen);
    }
  });

  ASSERT_EQ(ReadExactly(p.out.get(), kBanner.size()), kBanner);
  Hash received;
  uint64_t cbReceived = 0;
  std::mt19937 gen(3);
  std::vector<char> buf(300000);
  ssize_t n;
  while ((n = read(p.out.get(), buf.data(), 1 + gen() % buf.size())) > 0) {
    received.Add(buf.data(), static_cast<size_t>(n));
    cbReceived += static_cast<uint64_t>(n);
    MaybePause(gen);
  }
  writer.join();
  Result r = Exchange(p.pid, Fd(), "", Fd(), std::move(p.err));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(cbReceived, cbTotal);
  EXPECT_EQ(received.get(), sent.get());
}

// How one short run is broken.
enum class Fault { WriterGone, ReaderGoneMidStream, ReaderGoneAtStart, ErrorReaderGone };

struct Outcome {
  int status;
  std::string out, err;
  std::string sent;  // all that was written to the program's input
};

Outcome RunWithFault(Fault fault, std::mt19937 &gen) {
  Outcome o;
  Pipe in, out, err;
  o.sent = RandomBytes(gen() % 20000, gen());
  Fd file;
  int fdIn = in.read.get();
  if (fault == Fault::ErrorReaderGone) {
    file = TempFile(o.sent);
    fdIn = file.get();
    err.read.Close();
  }
  if (fault == Fault::ReaderGoneAtStart) out.read.Close();
  Options options(fdIn, out.write.get(), err.write.get());
  pid_t pid = Start(options);
  in.read.Close();
  out.write.Close();
  err.write.Close();

  if (fault == Fault::ReaderGoneMidStream) {
    // Some input, some of its echo, then the reader goes; the program's
    // next write must fail.
    WriteAll(in.write.get(), o.sent);
    o.out = ReadExactly(out.read.get(), kBanner.size() + gen() % (o.sent.size() + 1));
    out.read.Close();
    std::string more = RandomBytes(1 + gen() % 5000, gen());
    // The program may already have met the closed pipe while echoing
    // what it had, and gone: then this write fails, which is fine.
    ssize_t n = write(in.write.get(), more.data(), more.size());
    if (n > 0) o.sent += more.substr(0, static_cast<size_t>(n));
  }
  // Whatever input is left goes in random pieces, then the writer goes.
  Result r;
  if (fault == Fault::ReaderGoneMidStream || fault == Fault::ErrorReaderGone) {
    in.write.Close();
    r = Exchange(pid, Fd(), "", std::move(out.read), std::move(err.read));
  } else {
    r = Exchange(pid, std::move(in.write), o.sent, std::move(out.read), std::move(err.read));
  }
  o.status = r.status;
  o.out += r.out;
  o.err = r.err;
  // Reaped: nothing of the run is left.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  return o;
}

TEST(Stress, ShortRunsWithRandomFaultsEndAsSpecified) {
  std::mt19937 gen(4);
  int counts[4] = {};
  for (int run = 0; run < 400; run++) {
    Fault fault = static_cast<Fault>(gen() % 4);
    counts[static_cast<int>(fault)]++;
    SCOPED_TRACE("run " + std::to_string(run) + ", fault " + std::to_string(static_cast<int>(fault)));
    Outcome o = RunWithFault(fault, gen);
    switch (fault) {
      case Fault::WriterGone:
        ASSERT_EQ(o.status, 0);
        ASSERT_TRUE(o.out == kBanner + o.sent);
        ASSERT_EQ(o.err, "");
        break;
      case Fault::ReaderGoneMidStream:
        ASSERT_EQ(o.status, 4);
        ASSERT_TRUE((kBanner + o.sent).compare(0, o.out.size(), o.out) == 0) << "not a prefix";
        ASSERT_EQ(o.err, "");
        break;
      case Fault::ReaderGoneAtStart:
        ASSERT_EQ(o.status, 2);
        ASSERT_EQ(o.err, "");
        break;
      case Fault::ErrorReaderGone:
        // The report cannot be written; that changes nothing.
        ASSERT_EQ(o.status, 0);
        ASSERT_TRUE(o.out == kBanner + o.sent);
        break;
    }
  }
  for (int count : counts) EXPECT_GT(count, 50);
  // No child of this process is left, running or unreaped.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
