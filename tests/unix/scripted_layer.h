// A scripted stand-in for the platform calls, so that the main
// routine can be driven through paths no real descriptor reaches.
#ifndef LOOPBACK_TESTS_SCRIPTED_LAYER_H
#define LOOPBACK_TESTS_SCRIPTED_LAYER_H

#include <windows.h>

#include <deque>
#include <string>
#include <vector>

int LoopbackMain(int argc, char **argv, char **envp);

namespace scripted {

inline HANDLE const hOut = reinterpret_cast<HANDLE>(0x10);
inline HANDLE const hIn = reinterpret_cast<HANDLE>(0x20);
inline HANDLE const hErr = reinterpret_cast<HANDLE>(0x30);

// What one ReadFile or WriteFile call does: succeed (a read delivering
// data, possibly none; a write taking all it was given, or fewer) or fail
// with a code (a read may deliver data all the same).
struct Step {
  bool ok;
  std::string data;
  DWORD error = 0;
  DWORD taken = kAll;
  static constexpr DWORD kAll = 0xFFFFFFFF;
};

inline Step Delivers(std::string data) { return {true, std::move(data)}; }
inline Step Fails(DWORD error) { return {false, "", error}; }
inline Step DeliversAndFails(std::string data, DWORD error) { return {false, std::move(data), error}; }
inline Step Takes(DWORD n) { return {true, "", 0, n}; }

struct Call {
  std::string name;  // "GetStdHandle", "GetFileType", "GetNamedPipeInfo", "ReadFile",
                     // "WriteFile" or "Sleep"
  HANDLE h;          // the handle used, or the one returned
  const void *buffer;
  DWORD count;       // asked for (for Sleep, the milliseconds)
  std::string data;  // what a WriteFile was given
  bool ok = true;    // whether a ReadFile or WriteFile succeeded
  DWORD done = 0;    // what a successful ReadFile or WriteFile moved
};

struct Script {
  HANDLE handles[3] = {hOut, hIn, hErr};  // as GetStdHandle returns them
  DWORD inputType = FILE_TYPE_DISK;       // what GetFileType says of hIn
  bool inputNamedPipe = false;            // whether GetNamedPipeInfo knows it
  std::deque<Step> reads;                 // then end of input, as that kind ends
  std::deque<Step> writes;                // then success, taking all
  DWORD lastError = 0;                    // left over from before the routine
};

struct Outcome {
  bool exitProcess;  // ended by ExitProcess rather than a return
  int status;
  std::vector<Call> calls;
  std::string WrittenTo(HANDLE h) const;  // what the writes to h moved
};

Outcome RunScript(Script script);

}  // namespace scripted

#endif
