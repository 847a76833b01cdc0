// A long stream in random chunks with pauses, and many short runs whose
// reader goes away at a random point.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>

#include "testlib.h"

namespace {

// FNV-1a, 64 bits, over the stream's 8-byte words (the last one padded
// with zeros, then the length): a word at a time, as the stream goes
// through the emulators too, but fed in pieces of any size.
class Hash {
 public:
  void Add(const char *p, size_t n) {
    cb_ += n;
    for (; n > 0 && cbWord_ > 0; p++, n--) Push(*p);
    for (; n >= 8; p += 8, n -= 8) Mix(p);
    for (; n > 0; p++, n--) Push(*p);
  }
  uint64_t get() const {
    Hash h = *this;
    while (h.cbWord_ > 0) h.Push(0);
    return (h.h_ ^ cb_) * 0x100000001b3u;
  }

 private:
  void Mix(const char *word) {
    uint64_t w;
    memcpy(&w, word, sizeof w);
    h_ = (h_ ^ w) * 0x100000001b3u;
  }
  void Push(char c) {
    word_[cbWord_++] = c;
    if (cbWord_ == sizeof word_) Mix(word_), cbWord_ = 0;
  }
  uint64_t h_ = 0xcbf29ce484222325u, cb_ = 0;
  char word_[8] = {};
  size_t cbWord_ = 0;
};

// Pauses now and then, for up to a millisecond.  (Drawing from gen
// changes it, whatever cppcheck 2.17 says.)
// cppcheck-suppress constParameterReference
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
      if (!WriteAll(fd.get(), std::string(p, size))) {
        ADD_FAILURE() << "the program stopped reading: " << strerror(errno);
        return;
      }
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

// Some input, some of its echo, then the reader goes while the program
// may be anywhere: reading, writing, or between the two.  Its next write
// must fail, silently, and what came back must be what went in.
TEST(Stress, ReaderGoneAtARandomPointEndsSilentlyWithStatus4) {
  std::mt19937 gen(4);
  for (int run = 0; run < 400; run++) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::string sent = RandomBytes(gen() % 20000, gen());
    Piped p = StartPiped();
    ASSERT_TRUE(WriteAll(p.in.get(), sent));
    std::string out = ReadExactly(p.out.get(), kBanner.size() + gen() % (sent.size() + 1));
    p.out.Close();
    std::string more = RandomBytes(1 + gen() % 5000, gen());
    // The program may already have met the closed pipe while echoing
    // what it had, and gone: then this write fails, which is fine.
    ssize_t n = write(p.in.get(), more.data(), more.size());
    if (n > 0) sent += more.substr(0, static_cast<size_t>(n));
    p.in.Close();
    Result r = Exchange(p.pid, Fd(), "", Fd(), std::move(p.err));
    ASSERT_EQ(r.status, 4);
    ASSERT_EQ(r.err, "");
    ASSERT_TRUE((kBanner + sent).compare(0, out.size(), out) == 0) << "not a prefix";
  }
}

}  // namespace
