/*
 * Each platform call the main routine makes is answered from one global script and, except for
 * GetLastError and ExitProcess, appended to one global log. RunScript loads the script, empties
 * the log and calls LoopbackMain, then returns a copy of the log with the status. ExitProcess must
 * not return to its caller, so it jumps back into RunScript. With all state global, only one run
 * can be in progress at a time.
 */
#include "scripted_layer.h"

#include <setjmp.h>

#include <algorithm>

namespace scripted {
namespace {

Script g_script;
std::vector<Call> g_calls;
jmp_buf g_exit;

}  // namespace

// Failed writes keep done at 0 and so add nothing; a write of 100 bytes that took 40 adds its
// first 40.
std::string Outcome::WrittenTo(HANDLE h) const {
  std::string all;
  for (const Call &call : calls)
    if (call.name == "WriteFile" && call.h == h) all += call.data.substr(0, call.done);
  return all;
}

Outcome RunScript(Script script) {
  g_script = std::move(script);
  g_calls.clear();
  char name[] = "loopback";
  char *argv[] = {name, nullptr};
  char *envp[] = {nullptr};
  int code = setjmp(g_exit);
  if (code != 0) return {true, code - 1, g_calls};
  int status = LoopbackMain(1, argv, envp);
  return {false, status, g_calls};
}

}  // namespace scripted

using namespace scripted;

HANDLE GetStdHandle(DWORD nStdHandle) {
  HANDLE h = INVALID_HANDLE_VALUE;
  if (nStdHandle == STD_OUTPUT_HANDLE)
    h = g_script.handles[0];
  else if (nStdHandle == STD_INPUT_HANDLE)
    h = g_script.handles[1];
  else if (nStdHandle == STD_ERROR_HANDLE)
    h = g_script.handles[2];
  g_calls.push_back({"GetStdHandle", h, nullptr, nStdHandle, ""});
  return h;
}

DWORD GetFileType(HANDLE hFile) {
  g_calls.push_back({"GetFileType", hFile, nullptr, 0, ""});
  return hFile == hIn ? g_script.inputType : FILE_TYPE_CHAR;
}

BOOL GetNamedPipeInfo(HANDLE hNamedPipe, LPDWORD, LPDWORD, LPDWORD, LPDWORD) {
  g_calls.push_back({"GetNamedPipeInfo", hNamedPipe, nullptr, 0, ""});
  if (hNamedPipe == hIn && g_script.inputNamedPipe) return TRUE;
  // The failed query leaves its code behind, so a later empty read on a socket is reported with
  // code 1.
  g_script.lastError = ERROR_INVALID_FUNCTION;
  return FALSE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED) {
  g_calls.push_back({"ReadFile", hFile, lpBuffer, nNumberOfBytesToRead, ""});
  *lpNumberOfBytesRead = 0;
  const bool pipe = hFile == hIn && g_script.inputNamedPipe;
  // Reads past the script's end get the same ending however often they are repeated.
  if (g_script.reads.empty()) g_script.reads.push_back(pipe ? Fails(ERROR_BROKEN_PIPE) : Delivers(""));
  Step step = g_script.reads.front();
  g_script.reads.pop_front();
  // Data beyond the requested size is dropped with its step, not kept for the next read.
  size_t n = step.data.copy(static_cast<char *>(lpBuffer), nNumberOfBytesToRead);
  *lpNumberOfBytesRead = static_cast<DWORD>(n);
  // The buffer and byte count are already filled in, which lets a read fail with ERROR_MORE_DATA
  // and still deliver a block.
  if (!step.ok) {
    g_script.lastError = step.error;
    g_calls.back().ok = false;
    return FALSE;
  }
  // Success leaves lastError alone, so a stale code survives an empty read.
  g_calls.back().done = static_cast<DWORD>(n);
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED) {
  // The bytes are copied now because the caller may reuse its buffer for the next read.
  std::string data(static_cast<const char *>(lpBuffer), nNumberOfBytesToWrite);
  g_calls.push_back({"WriteFile", hFile, lpBuffer, nNumberOfBytesToWrite, data});
  *lpNumberOfBytesWritten = 0;
  Step step{true, ""};
  if (!g_script.writes.empty()) {
    step = g_script.writes.front();
    g_script.writes.pop_front();
  }
  if (!step.ok) {
    g_script.lastError = step.error;
    g_calls.back().ok = false;
    return FALSE;
  }
  *lpNumberOfBytesWritten = std::min(step.taken, nNumberOfBytesToWrite);
  g_calls.back().done = *lpNumberOfBytesWritten;
  return TRUE;
}

DWORD GetLastError(void) { return g_script.lastError; }

void Sleep(DWORD dwMilliseconds) { g_calls.push_back({"Sleep", nullptr, nullptr, dwMilliseconds, ""}); }

// The added 1 keeps status 0 distinct from setjmp's first return of 0; status 2 travels as 3 and
// RunScript subtracts the 1 again.
void ExitProcess(UINT uExitCode) { longjmp(g_exit, static_cast<int>(uExitCode) + 1); }
