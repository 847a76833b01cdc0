// The table of what a harness sees, doc/outcomes.md, as both test suites
// read it: its rows, and whether what a set-up saw is what a row says.
#ifndef LOOPBACK_TESTS_OUTCOMES_H
#define LOOPBACK_TESTS_OUTCOMES_H

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "outcomes_table.h"  // kOutcomesTable, the file's text, made when the tree is configured
#include "texts.h"

struct Outcome {
  std::string setUp, on, out, err;
  long status;
};

// A cell's decimal number, or -1: a row that says no number fails.
inline long Number(const std::string &cell) {
  char *end = nullptr;
  long n = std::strtol(cell.c_str(), &end, 10);
  return cell.empty() || *end != '\0' || n < 0 ? -1 : n;
}

// A status cell: an exit status, or "killed by" a signal that a harness
// sees as 128 and its number; -1 for any other.
inline long Status(const std::string &cell) {
  const std::string killed = "killed by ";
  if (cell.rfind(killed, 0) != 0) return Number(cell);
  const std::map<std::string, int> signals = {
#ifdef SIGPIPE
      {"SIGPIPE", SIGPIPE},
      {"SIGXFSZ", SIGXFSZ},
#endif
  };
  auto signal = signals.find(cell.substr(killed.size()));
  return signal == signals.end() ? -1 : 128 + signal->second;
}

// The rows for a platform ("linux", "windows", or a Wine's own, "wine 8",
// or a POSIX layer's own, "portable layer"), with those for both; a
// Windows suite asks for its Wine's rows too, a Linux suite its layer's.
inline std::vector<Outcome> OutcomesFor(const std::string &platform, const std::string &also = "") {
  std::vector<Outcome> rows;
  std::string text = kOutcomesTable;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.rfind("| `", 0) != 0) continue;  // a row names its set-up in backquotes
    std::vector<std::string> cells;
    for (size_t from = 1, bar; (bar = line.find(" |", from)) != std::string::npos; from = bar + 2)
      cells.push_back(line.substr(from + 1, bar - from - 1));
    // A row the suites cannot read fails on both, as its own set-up.
    Outcome row{"unreadable row: " + line, "both", "", "", -1};
    if (cells.size() == 5 && cells[0].size() > 2 &&
        (cells[1] == "linux" || cells[1] == "windows" || cells[1] == "both" ||
         cells[1].rfind("wine ", 0) == 0 || cells[1] == "linux layer" || cells[1] == "portable layer"))
      row = {cells[0].substr(1, cells[0].size() - 2), cells[1], cells[2], cells[3], Status(cells[4])};
    if (row.on == platform || row.on == "both" || (!also.empty() && row.on == also)) rows.push_back(row);
  }
  return rows;
}

// The bytes one part of a text column names, given the set-up's input; a
// code given as "any" takes the one seen, so that the rest is still
// compared.  A part it cannot read names text no program writes.
inline std::string PartText(const std::string &part, const std::string &input, const std::string &seen) {
  const std::string any = "error = any";
  if (part == "nothing") return "";
  if (part == "banner") return kBanner;
  if (part == "input") return input;
  if (part.size() >= 2 && part.front() == '"' && part.back() == '"') return part.substr(1, part.size() - 2);
  if (part.rfind(any + ", ", 0) == 0) {
    long long code = 0, count = 0;
    (void)ParseReport(seen, &code, &count);
    return "error = " + std::to_string(code) + part.substr(any.size()) + "\r\n";
  }
  if (part.rfind("error = ", 0) == 0) return part + "\r\n";
  return "unreadable text: " + part;
}

// The bytes a text column names: parts joined by " + ", each maybe cut
// to its first N bytes by "[:N]".
inline std::string ExpectedText(const std::string &column, const std::string &input,
                                const std::string &seen) {
  std::string text;
  for (size_t at = 0, end; at <= column.size(); at = end + 3) {
    end = column.find(" + ", at);
    if (end == std::string::npos) end = column.size();
    std::string part = column.substr(at, end - at);
    size_t open = part.rfind("[:");
    if (open == std::string::npos || part.back() != ']') {
      text += PartText(part, input, seen);
      continue;
    }
    long cut = Number(part.substr(open + 2, part.size() - open - 3));
    part.resize(open);
    text +=
        cut < 0 ? "unreadable cut: " + part : PartText(part, input, seen).substr(0, static_cast<size_t>(cut));
  }
  return text;
}

// What a harness saw in one run of a set-up: its input, and the
// program's status, output and error as the harness could read them (a
// stream that is a file is read from the file).  A set-up may run its
// situation more than once, as variants that the one row must each match.
struct Seen {
  std::string variant, input;
  long long status;
  std::string out, err;
  bool outSeen = true, errSeen = true;
};

// A run of the program, as a harness saw it: the output it read before
// the run ended, then the rest that the run's result holds.
template <class Result>
Seen Saw(const std::string &variant, const std::string &input, const Result &r,
         const std::string &outBefore = "") {
  return Seen{variant, input, static_cast<long long>(r.status), outBefore + r.out, r.err};
}

// Each set-up of a suite, by the name its rows give.  One that returns no
// run has said why its build leaves the row out.
using SetUps = std::map<std::string, std::function<std::vector<Seen>()>>;

// A stream as a row gives it: unseen, or the bytes its text names.
inline void ExpectStream(const char *stream, const std::string &column, bool seen, const std::string &input,
                         const std::string &got) {
  if (column == "unseen" || !seen) {
    EXPECT_EQ(seen ? "seen" : "unseen", column) << stream;
    return;
  }
  std::string want = ExpectedText(column, input, got);
  EXPECT_TRUE(got == want) << stream << " is not [" << column << "]: "
                           << (got.size() < 200 ? ::testing::PrintToString(got)
                                                : std::to_string(got.size()) + " bytes");
}

// Runs a row by its set-up: a row with none fails, and one whose set-up
// makes no run is skipped.
inline void RunRow(const Outcome &row, const SetUps &setUps) {
  auto setUp = setUps.find(row.setUp);
  if (setUp == setUps.end()) {
    ADD_FAILURE() << "the table's row [" << row.setUp << "] has no set-up here";
    return;
  }
  const std::vector<Seen> runs = setUp->second();
  if (runs.empty()) GTEST_SKIP() << "the set-up has said why this build leaves the row out";
  for (const Seen &run : runs) {
    SCOPED_TRACE(run.variant);
    EXPECT_EQ(run.status, row.status);
    ExpectStream("standard output", row.out, run.outSeen, run.input, run.out);
    ExpectStream("standard error", row.err, run.errSeen, run.input, run.err);
  }
}

// Fails for a set-up that no row of the platform's names.
inline void ExpectEverySetUpHasARow(const std::string &platform, const std::string &also,
                                    const SetUps &setUps) {
  std::set<std::string> named;
  for (const Outcome &row : OutcomesFor(platform, also)) named.insert(row.setUp);
  for (const auto &setUp : setUps)
    EXPECT_TRUE(named.count(setUp.first)) << "the set-up [" << setUp.first << "] has no row in the table";
}

// A row's test name: its place in the table and its set-up, in the
// letters a test name may hold.
inline std::string RowName(const ::testing::TestParamInfo<Outcome> &info) {
  std::string name = std::to_string(info.index) + "_";
  for (char c : info.param.setUp) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Declares a suite's tests of the table: a test for each row of the
// platform's, and one that every set-up has a row.
// NOLINTBEGIN(bugprone-macro-parentheses): the suite's name is a class's name
#define LOOPBACK_OUTCOME_TESTS(Suite, platform, also, setUps)                                        \
  class Suite : public ::testing::TestWithParam<Outcome> {};                                         \
  TEST_P(Suite, IsWhatTheProgramDoes) { RunRow(GetParam(), setUps()); }                              \
  INSTANTIATE_TEST_SUITE_P(Table, Suite, ::testing::ValuesIn(OutcomesFor(platform, also)), RowName); \
  TEST(Suite##SetUps, EachHasARow) { ExpectEverySetUpHasARow(platform, also, setUps()); }
// NOLINTEND(bugprone-macro-parentheses)

#endif
