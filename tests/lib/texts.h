// The program's fixed texts, as every C++ test expects them, byte for byte.
#ifndef LOOPBACK_TESTS_TEXTS_H
#define LOOPBACK_TESTS_TEXTS_H

#include <cstdio>
#include <string>

inline const std::string kBanner = "Standard IO Loopback program\r\n9. June 2005\r\n";

// The report line for a code and a count, each as the signed decimal the
// program prints.
inline std::string Report(long long code, long long count) {
  return "error = " + std::to_string(code) + ", dwRead = " + std::to_string(count) + "\r\n";
}

// The report after the end of a file, a terminal's input or a device.
inline const std::string kReportEof = Report(0, 0);

// Whether text is exactly one report line; if so, its two values.  A
// value sscanf misreads fails the comparison with the line rebuilt.
inline bool ParseReport(const std::string &text, long long *code, long long *count) {
  // NOLINTNEXTLINE(cert-err34-c)
  int n = std::sscanf(text.c_str(), "error = %lld, dwRead = %lld", code, count);
  return n == 2 && Report(*code, *count) == text;
}

#endif
