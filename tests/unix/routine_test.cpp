// The main routine over a scripted platform: what it reads and writes,
// and ends that no real descriptor can bring about.
#include <gtest/gtest.h>

#include "scripted_layer.h"
#include "texts.h"

namespace {

using namespace scripted;

// The pointers lead into o.calls, so they hold only while o lives and its list is unchanged. They
// keep the order of the calls.
std::vector<const Call *> CallsNamed(const Outcome &o, const std::string &name) {
  std::vector<const Call *> found;
  for (const Call &call : o.calls)
    if (call.name == name) found.push_back(&call);
  return found;
}

// The banner goes out before the first read: a harness may wait for it
// before it writes a byte.
TEST(Routine, AnnouncesBeforeItReads) {
  Outcome o = RunScript(Script{});
  std::vector<const Call *> writes = CallsNamed(o, "WriteFile");
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0]->h, hOut);
  EXPECT_EQ(writes[0]->data, kBanner);
  std::vector<const Call *> reads = CallsNamed(o, "ReadFile");
  ASSERT_FALSE(reads.empty());
  // Both pointers lead into the same vector, where calls are stored in the order made, so the
  // lower address is the earlier call.
  EXPECT_LT(writes[0], reads[0]) << "the banner is written first";
}

// A missing output or input handle gives status 1 with nothing written; a failed banner write
// gives status 2 after that one attempt.
TEST(Routine, StartUpFailuresEndTheProcessAtOnce) {
  const struct {
    const char *name;
    int slot;  // which handle is replaced, in output, input, error order
    HANDLE h;
    std::deque<Step> writes;
    int status;
    size_t nWrites;
  } cases[] = {
      {"output missing", 0, INVALID_HANDLE_VALUE, {}, 1, 0},
      {"input missing", 1, INVALID_HANDLE_VALUE, {}, 1, 0},
      {"banner write fails", 0, hOut, {Fails(ERROR_ACCESS_DENIED)}, 2, 1},
      {"banner write fails with a broken pipe", 0, hOut, {Fails(ERROR_BROKEN_PIPE)}, 2, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    // The banner rows put hOut into slot 0, where it already is by default, so only their scripted
    // write differs from a normal run.
    script.handles[c.slot] = c.h;
    script.writes = c.writes;
    Outcome o = RunScript(script);
    EXPECT_TRUE(o.exitProcess);
    EXPECT_EQ(o.status, c.status);
    EXPECT_TRUE(CallsNamed(o, "ReadFile").empty());
    EXPECT_EQ(CallsNamed(o, "WriteFile").size(), c.nWrites);
  }
}

TEST(Routine, OneFullSizeReadAndOneExactWritePerBlock) {
  Script script;
  script.reads = {Delivers("a"), Delivers(std::string(4096, 'b')), Delivers(std::string("\0\r\n\x1a", 4)),
                  Delivers(std::string(100, 'c'))};
  Outcome o = RunScript(script);
  EXPECT_FALSE(o.exitProcess);
  std::vector<std::string> sequence;
  for (const Call &call : o.calls) {
    if (call.name == "ReadFile") {
      EXPECT_EQ(call.h, hIn);
    }
    if (call.name == "ReadFile" || call.name == "WriteFile")
      sequence.push_back(call.name + ":" + std::to_string(call.count));
  }
  const std::vector<std::string> expected = {
      "WriteFile:44", "ReadFile:4096", "WriteFile:1",   "ReadFile:4096", "WriteFile:4096", "ReadFile:4096",
      "WriteFile:4",  "ReadFile:4096", "WriteFile:100", "ReadFile:4096", "WriteFile:23"};
  EXPECT_EQ(sequence, expected);
  EXPECT_EQ(o.WrittenTo(hOut),
            kBanner + "a" + std::string(4096, 'b') + std::string("\0\r\n\x1a", 4) + std::string(100, 'c'));
}

// Status 0 stands for end of input, 3 for a failed read and 4 for a failed block write. The report
// carries the error code as a signed 32-bit number, so 0x80000001 appears as -2147483647, and the
// size of the block whose write failed, or 0 when copying ended at a read. A broken pipe gives no
// report on either side, and ERROR_MORE_DATA does not end the copying.
TEST(Routine, HowCopyingEnds) {
  const struct {
    const char *name;
    std::deque<Step> reads;
    std::deque<Step> writes;  // the first is the banner's
    DWORD staleError;
    HANDLE hError;
    int status;
    std::string report;  // empty: the error handle is never written
    size_t nReads;
  } cases[] = {
      {"pipe closed", {Fails(ERROR_BROKEN_PIPE)}, {}, 0, hErr, 0, "", 1},
      {"read fails", {Delivers("x"), Fails(6)}, {}, 0, hErr, 3, Report(6, 0), 2},
      {"code of 2^31", {Fails(0x80000000u)}, {}, 0, hErr, 3, Report(-2147483648LL, 0), 1},
      {"code of all ones", {Fails(0xFFFFFFFFu)}, {}, 0, hErr, 3, Report(-1, 0), 1},
      {"empty read", {Delivers("x")}, {}, 0, hErr, 0, Report(0, 0), 2},
      {"empty read, stale code", {}, {}, 5, hErr, 0, Report(5, 0), 1},
      {"empty read, stale broken pipe", {}, {}, ERROR_BROKEN_PIPE, hErr, 0, "", 1},
      {"block write, broken pipe",
       {Delivers("abc"), Delivers("more")},
       {Delivers(""), Fails(ERROR_BROKEN_PIPE)},
       0,
       hErr,
       4,
       "",
       1},
      {"block write fails",
       {Delivers("abc"), Delivers("more")},
       {Delivers(""), Fails(232)},
       0,
       hErr,
       4,
       Report(232, 3),
       1},
      {"full block write, code of 2^31 + 1",
       {Delivers(std::string(4096, 'z'))},
       {Delivers(""), Fails(0x80000001u)},
       0,
       hErr,
       4,
       Report(-2147483647, 4096),
       1},
      {"error handle missing", {Fails(6)}, {}, 0, INVALID_HANDLE_VALUE, 3, "", 1},
      {"longer message, then pipe closed",
       {DeliversAndFails("ab", ERROR_MORE_DATA), Delivers("c"), Fails(ERROR_BROKEN_PIPE)},
       {},
       0,
       hErr,
       0,
       "",
       3},
      {"longer message, then read fails",
       {DeliversAndFails("ab", ERROR_MORE_DATA), Fails(6)},
       {},
       0,
       hErr,
       3,
       Report(6, 0),
       2},
      {"longer message, its block write fails",
       {DeliversAndFails("ab", ERROR_MORE_DATA)},
       {Delivers(""), Fails(232)},
       0,
       hErr,
       4,
       Report(232, 2),
       1},
      {"report write fails", {Fails(6)}, {Delivers(""), Fails(5)}, 0, hErr, 3, Report(6, 0), 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.reads = c.reads;
    script.writes = c.writes;
    // Scripted calls that succeed leave this code alone, so after an empty read the routine still
    // finds it: 5 yields Report(5, 0), while ERROR_BROKEN_PIPE yields silence.
    script.lastError = c.staleError;
    script.handles[2] = c.hError;
    Outcome o = RunScript(script);
    EXPECT_FALSE(o.exitProcess);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(CallsNamed(o, "ReadFile").size(), c.nReads);
    std::vector<const Call *> reports;
    for (const Call *call : CallsNamed(o, "WriteFile"))
      if (call->h == c.hError) reports.push_back(call);
    if (c.report.empty()) {
      EXPECT_TRUE(reports.empty());
    } else {
      ASSERT_EQ(reports.size(), 1u);
      // The data field is the text handed to WriteFile, not what it moved, so the row whose report
      // write fails is checked too.
      EXPECT_EQ(reports[0]->data, c.report);
      EXPECT_EQ(&o.calls.back(), reports[0]) << "the report is the last call";
    }
  }
}

// A message longer than the buffer: each read that fails with
// ERROR_MORE_DATA has delivered a block, and every block goes out.
TEST(Routine, MessagesLongerThanTheBufferComeBackWhole) {
  const std::string a(4096, 'a'), b(4096, 'b'), c(1808, 'c');
  Script script;
  script.reads = {DeliversAndFails(a, ERROR_MORE_DATA), DeliversAndFails(b, ERROR_MORE_DATA), Delivers(c),
                  Delivers("d"), Fails(ERROR_BROKEN_PIPE)};
  Outcome o = RunScript(script);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.WrittenTo(hOut), kBanner + a + b + c + "d");
  // One write each for the banner, a, b, c and d: blocks are not joined, and the closing broken
  // pipe adds no report.
  EXPECT_EQ(CallsNamed(o, "WriteFile").size(), 5u);
  EXPECT_TRUE(CallsNamed(o, "Sleep").empty());
}

// The pause after a write that moved nothing, at most.
constexpr DWORD kLongestPauseMs = 2;

// Writes that take fewer bytes than asked, or none: the rest of the same
// text goes out from where the last one stopped (the block is a
// pattern, so a rest from anywhere else shows), with a pause only after a
// write that took nothing, until all of it is out or a write fails.
TEST(Routine, ShortWritesAreContinuedFromWhereTheyStopped) {
  std::string block;
  for (int i = 0; i < 4096; i++) block += static_cast<char>(i * 7 % 251);
  const struct {
    const char *name;
    std::deque<Step> reads;
    std::deque<Step> writes;
    int status;
    std::string out, err;
    size_t nSleeps;
  } cases[] = {
      {"banner in parts", {}, {Takes(10), Takes(0), Takes(0), Takes(30)}, 0, kBanner, Report(0, 0), 2},
      {"block in parts",
       {Delivers(block), Fails(ERROR_BROKEN_PIPE)},
       {Delivers(""), Takes(1000), Takes(0), Takes(3000)},
       0,
       kBanner + block,
       "",
       1},
      {"report in parts", {Fails(6)}, {Delivers(""), Takes(5), Takes(0)}, 3, kBanner, Report(6, 0), 1},
      {"block's rest fails",
       {Delivers(block.substr(0, 100))},
       {Delivers(""), Takes(40), Fails(232)},
       4,
       kBanner + block.substr(0, 40),
       Report(232, 100),
       0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.reads = c.reads;
    script.writes = c.writes;
    Outcome o = RunScript(script);
    EXPECT_FALSE(o.exitProcess);
    EXPECT_EQ(o.status, c.status);
    EXPECT_TRUE(o.WrittenTo(hOut) == c.out);
    EXPECT_EQ(o.WrittenTo(hErr), c.err);
    EXPECT_EQ(CallsNamed(o, "Sleep").size(), c.nSleeps);
    for (size_t i = 0; i + 1 < o.calls.size(); i++) {
      const Call &call = o.calls[i];
      if (call.name == "WriteFile" && call.ok && call.done == 0 && call.count > 0) {
        EXPECT_EQ(o.calls[i + 1].name, "Sleep") << "after call " << i;
        // A full non-blocking pipe is written to again and again: a longer
        // pause would make such an output crawl.
        EXPECT_LE(o.calls[i + 1].count, kLongestPauseMs);
      }
    }
  }
}

// An empty read from a pipe is an empty message or write, which the pipe
// carries as it carries any other; the pipe ends only when its other end
// has gone.  From anything else an empty read is the end: from a socket
// too, which GetFileType calls a pipe, but no named pipe is.
TEST(Routine, EmptyReadsEndAllButAPipe) {
  const struct {
    const char *name;
    DWORD type;
    bool namedPipe;
    std::deque<Step> reads;
    int status;
    std::string out, err;
    size_t nReads;
  } cases[] = {
      {"pipe",
       FILE_TYPE_PIPE,
       true,
       {Delivers("a"), Delivers(""), Delivers(""), Delivers("b")},
       0,
       "ab",
       "",
       5},
      {"pipe, then a failed read", FILE_TYPE_PIPE, true, {Delivers(""), Fails(6)}, 3, "", Report(6, 0), 2},
      {"socket",
       FILE_TYPE_PIPE,
       false,
       {Delivers("a"), Delivers(""), Delivers("b")},
       0,
       "a",
       Report(1, 0),
       2},
      {"file", FILE_TYPE_DISK, false, {Delivers("a"), Delivers(""), Delivers("b")}, 0, "a", Report(0, 0), 2},
      {"console", FILE_TYPE_CHAR, false, {Delivers(""), Delivers("b")}, 0, "", Report(0, 0), 1},
      {"kind unknown", FILE_TYPE_UNKNOWN, false, {Delivers(""), Delivers("b")}, 0, "", Report(0, 0), 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.inputType = c.type;
    script.inputNamedPipe = c.namedPipe;
    script.reads = c.reads;
    Outcome o = RunScript(script);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.WrittenTo(hOut), kBanner + c.out);
    EXPECT_EQ(o.WrittenTo(hErr), c.err);
    EXPECT_EQ(CallsNamed(o, "ReadFile").size(), c.nReads);
  }
}

// A null input handle is not treated as missing, as INVALID_HANDLE_VALUE is. It goes on to
// ReadFile, whose failure gives status 3 rather than the start-up status 1.
TEST(Routine, NullHandlesAreUsedAsReturned) {
  Script script;
  script.handles[1] = nullptr;
  script.reads = {Fails(ERROR_INVALID_HANDLE)};
  Outcome o = RunScript(script);
  std::vector<const Call *> reads = CallsNamed(o, "ReadFile");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0]->h, nullptr);
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.WrittenTo(hErr), Report(6, 0));
}

}  // namespace
