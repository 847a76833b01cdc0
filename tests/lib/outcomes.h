// The table of what a harness sees, doc/outcomes.md, as both test suites
// read it: its rows, and whether what a set-up saw is what a row says.
#ifndef LOOPBACK_TESTS_OUTCOMES_H
#define LOOPBACK_TESTS_OUTCOMES_H

#include <gtest/gtest.h>

#include <cctype>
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
  int status;
};

// The rows for a platform ("linux" or "windows"), with those for both.
inline std::vector<Outcome> OutcomesFor(const std::string &platform) {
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
    Outcome row{cells.size() > 0 ? cells[0] : "", cells.size() > 1 ? cells[1] : "",
                cells.size() > 2 ? cells[2] : "", cells.size() > 3 ? cells[3] : "",
                cells.size() > 4 ? std::atoi(cells[4].c_str()) : -1};
    if (row.setUp.size() > 2) row.setUp = row.setUp.substr(1, row.setUp.size() - 2);
    if (cells.size() != 5 || (row.on != "linux" && row.on != "windows" && row.on != "both"))
      row.on = "both";  // a row the suites cannot read fails on both, as its own set-up
    if (cells.size() != 5) row.setUp = "unreadable row: " + line;
    if (row.on == platform || row.on == "both") rows.push_back(row);
  }
  return rows;
}

// The bytes a text column names, given the set-up's input; a code given
// as "any" takes the one seen, so that the rest is still compared.
inline std::string ExpectedText(const std::string &column, const std::string &input,
                                const std::string &seen) {
  if (column == "nothing") return "";
  std::string text;
  for (size_t at = 0, end; at <= column.size(); at = end + 3) {
    end = column.find(" + ", at);
    if (end == std::string::npos) end = column.size();
    std::string part = column.substr(at, end - at);
    size_t cut = std::string::npos;
    if (part.size() > 3 && part.back() == ']' && part.rfind("[:") != std::string::npos) {
      size_t open = part.rfind("[:");
      cut = static_cast<size_t>(std::atol(part.c_str() + open + 2));
      part = part.substr(0, open);
    }
    std::string bytes;
    if (part == "banner") {
      bytes = kBanner;
    } else if (part == "input") {
      bytes = input;
    } else if (part.rfind("error = any, ", 0) == 0) {
      long long code = 0, count = 0;
      (void)ParseReport(seen, &code, &count);
      bytes = "error = " + std::to_string(code) + part.substr(11) + "\r\n";
    } else {
      bytes = part.rfind("error = ", 0) == 0 ? part + "\r\n" : "unknown text: " + part;
    }
    text += bytes.substr(0, cut);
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

// Runs a row by its set-up: a row with none fails.
inline void RunRow(const Outcome &row, const SetUps &setUps) {
  auto setUp = setUps.find(row.setUp);
  if (setUp == setUps.end()) {
    ADD_FAILURE() << "the table's row [" << row.setUp << "] has no set-up here";
    return;
  }
  for (const Seen &run : setUp->second()) {
    SCOPED_TRACE(run.variant);
    EXPECT_EQ(run.status, row.status);
    ExpectStream("standard output", row.out, run.outSeen, run.input, run.out);
    ExpectStream("standard error", row.err, run.errSeen, run.input, run.err);
  }
}

// Fails for a set-up that no row of the platform's names.
inline void ExpectEverySetUpHasARow(const std::string &platform, const SetUps &setUps) {
  std::set<std::string> named;
  for (const Outcome &row : OutcomesFor(platform)) named.insert(row.setUp);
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
#define LOOPBACK_OUTCOME_TESTS(Suite, platform, setUps)                                        \
  class Suite : public ::testing::TestWithParam<Outcome> {};                                   \
  TEST_P(Suite, IsWhatTheProgramDoes) { RunRow(GetParam(), setUps()); }                        \
  INSTANTIATE_TEST_SUITE_P(Table, Suite, ::testing::ValuesIn(OutcomesFor(platform)), RowName); \
  TEST(Suite##SetUps, EachHasARow) { ExpectEverySetUpHasARow(platform, setUps()); }

#endif
