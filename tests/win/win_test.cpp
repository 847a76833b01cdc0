// loopback.exe started by a Windows program, as a user's harness on
// Windows would start it: CreateProcess with STARTF_USESTDHANDLES and
// anonymous pipes, files or NULL as its standard handles.
//
// Status 1 (a missing output or input handle) is not tested here: a child
// cannot be handed INVALID_HANDLE_VALUE as a standard handle through
// CreateProcess, since the value also names the current process.  The
// native tests cover it.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

const std::string kBanner = "Standard IO Loopback program\r\n9. June 2005\r\n";
const DWORD kStallMs = 30000;

// A handle that closes itself.
class Handle {
 public:
  explicit Handle(HANDLE h = NULL) : h_(h) {}
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  ~Handle() { Close(); }
  HANDLE get() const { return h_; }
  void Close() {
    if (h_ != NULL && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = NULL;
  }

 private:
  HANDLE h_;
};

// An anonymous pipe whose child end (read or write) is inheritable.
class Pipe {
 public:
  enum End { kChildReads, kChildWrites };
  explicit Pipe(End childEnd) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    if (!CreatePipe(&read_, &write_, &sa, 1 << 16)) ADD_FAILURE() << "CreatePipe: " << GetLastError();
    SetHandleInformation(childEnd == kChildReads ? write_ : read_, HANDLE_FLAG_INHERIT, 0);
  }
  Pipe(const Pipe &) = delete;
  Pipe &operator=(const Pipe &) = delete;
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  HANDLE read() const { return read_; }
  HANDLE write() const { return write_; }
  void CloseRead() { CloseAndClear(read_); }
  void CloseWrite() { CloseAndClear(write_); }

 private:
  static void CloseAndClear(HANDLE &h) {
    if (h != NULL) CloseHandle(h);
    h = NULL;
  }
  HANDLE read_ = NULL, write_ = NULL;
};

std::string LoopbackPath() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
  std::string s(path, n);
  return s.substr(0, s.find_last_of("\\/") + 1) + "loopback.exe";
}

HANDLE Start(HANDLE hIn, HANDLE hOut, HANDLE hErr, const std::string &args = "") {
  std::string path = LoopbackPath();
  std::string cmdline = "\"" + path + "\"" + (args.empty() ? "" : " " + args);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = hIn;
  si.hStdOutput = hOut;
  si.hStdError = hErr;
  PROCESS_INFORMATION pi;
  if (!CreateProcessA(path.c_str(), &cmdline[0], NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
    ADD_FAILURE() << "CreateProcess " << path << ": " << GetLastError();
    return NULL;
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

DWORD Wait(HANDLE hProcess) {
  DWORD status = 0xDEADBEEF;
  if (WaitForSingleObject(hProcess, kStallMs) != WAIT_OBJECT_0) TerminateProcess(hProcess, status);
  GetExitCodeProcess(hProcess, &status);
  CloseHandle(hProcess);
  return status;
}

// Reads a handle to its end on a thread of its own.
class Drain {
 public:
  explicit Drain(HANDLE h) : h_(h) { thread_ = CreateThread(NULL, 0, Run, this, 0, NULL); }
  std::string Finish() {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    return data_;
  }

 private:
  static DWORD WINAPI Run(LPVOID p) {
    Drain *self = static_cast<Drain *>(p);
    char buf[65536];
    DWORD n;
    while (ReadFile(self->h_, buf, sizeof buf, &n, NULL) && n > 0) self->data_.append(buf, n);
    return 0;
  }
  HANDLE h_;
  HANDLE thread_;
  std::string data_;
};

bool WriteAll(HANDLE h, const std::string &data) {
  DWORD n;
  return WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, NULL) && n == data.size();
}

std::string ReadExactly(HANDLE h, size_t count) {
  std::string data;
  char buf[65536];
  DWORD n;
  while (data.size() < count &&
         ReadFile(h, buf, static_cast<DWORD>(std::min(sizeof buf, count - data.size())), &n, NULL) && n > 0)
    data.append(buf, n);
  return data;
}

struct Result {
  DWORD status;
  std::string out, err;
};

// Runs the program with pipes on all three standard handles.
// The program running with pipes on all three handles: ours are the far
// ends, the child's are closed.
struct Piped {
  explicit Piped(const std::string &args = "") {
    process = Start(in.read(), out.write(), err.write(), args);
    in.CloseRead();
    out.CloseWrite();
    err.CloseWrite();
  }
  Pipe in{Pipe::kChildReads}, out{Pipe::kChildWrites}, err{Pipe::kChildWrites};
  HANDLE process;
};

Result RunPiped(const std::string &input, const std::string &args = "") {
  Piped p(args);
  Drain drainOut(p.out.read()), drainErr(p.err.read());
  EXPECT_TRUE(WriteAll(p.in.write(), input));
  p.in.CloseWrite();
  Result r;
  r.status = Wait(p.process);
  r.out = drainOut.Finish();
  r.err = drainErr.Finish();
  return r;
}

Result RunWithInputHandle(HANDLE hIn) {
  Pipe out(Pipe::kChildWrites), err(Pipe::kChildWrites);
  HANDLE process = Start(hIn, out.write(), err.write());
  out.CloseWrite();
  err.CloseWrite();
  Drain drainOut(out.read()), drainErr(err.read());
  Result r;
  r.status = Wait(process);
  r.out = drainOut.Finish();
  r.err = drainErr.Finish();
  return r;
}

std::string Pattern(size_t count) {
  std::string s(count, '\0');
  for (size_t i = 0; i < count; i++) s[i] = static_cast<char>((i * 7 + i / 253) & 0xFF);
  return s;
}

// A temporary file holding data, open for inheritable reading, and
// deleted once closed.
HANDLE TempFile(const std::string &data) {
  char dir[MAX_PATH], path[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  GetTempFileNameA(dir, "lbk", 0, path);
  HANDLE w = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  EXPECT_TRUE(WriteAll(w, data));
  CloseHandle(w);
  SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, &sa, OPEN_EXISTING,
                     FILE_FLAG_DELETE_ON_CLOSE, NULL);
}

TEST(Pipes, BytesComeBackExactlyAndTheWriterClosingEndsSilently) {
  std::string input = "\r\n\n\r\x1a\x1a";
  input += std::string("\0\0\r\0\n\x1a", 6);
  for (int i = 0; i < 256; i++) input += static_cast<char>(i);
  input += Pattern(100000);
  Result r = RunPiped(input);
  EXPECT_EQ(r.status, 0u);
  EXPECT_TRUE(r.out == kBanner + input) << r.out.size() << " bytes back";
  EXPECT_EQ(r.err, "");
}

TEST(Pipes, EachBlockComesBackBeforeMoreIsSent) {
  Piped p;
  Drain drainErr(p.err.read());
  ASSERT_EQ(ReadExactly(p.out.read(), kBanner.size()), kBanner);
  for (size_t size : {1, 2, 13, 100, 1000, 4095, 4096, 3, 2048}) {
    std::string block = Pattern(size + 1).substr(1);
    block[0] = '\r';
    ASSERT_TRUE(WriteAll(p.in.write(), block));
    ASSERT_EQ(ReadExactly(p.out.read(), size), block) << size;
  }
  p.in.CloseWrite();
  EXPECT_EQ(Wait(p.process), 0u);
  EXPECT_EQ(drainErr.Finish(), "");
}

TEST(Files, FileComesBackWholeThenOneReportWithCountZero) {
  for (size_t size : {2 * 4096 + 1, 4096}) {
    SCOPED_TRACE(size);
    const std::string content = Pattern(size);
    Handle file(TempFile(content));
    ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
    Result r = RunWithInputHandle(file.get());
    EXPECT_EQ(r.status, 0u);
    EXPECT_TRUE(r.out == kBanner + content) << r.out.size() << " bytes back";
    // The code is whatever the last-error indicator held at the end.
    EXPECT_TRUE(std::regex_match(r.err, std::regex("error = -?[0-9]+, dwRead = 0\r\n"))) << r.err;
  }
}

TEST(NullHandles, NullInputIsReportedAsAFailedReadWithStatus3) {
  Result r = RunWithInputHandle(NULL);
  EXPECT_EQ(r.status, 3u);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, "error = 6, dwRead = 0\r\n");
}

TEST(NullHandles, NullOutputGivesStatus2AndNoReport) {
  Pipe in(Pipe::kChildReads), err(Pipe::kChildWrites);
  HANDLE process = Start(in.read(), NULL, err.write());
  in.CloseRead();
  err.CloseWrite();
  Drain drainErr(err.read());
  EXPECT_EQ(Wait(process), 2u);
  EXPECT_EQ(drainErr.Finish(), "");
}

TEST(NullHandles, NullErrorLeavesTheOutputUnchanged) {
  const std::string content = Pattern(5000);
  Handle file(TempFile(content));
  Pipe out(Pipe::kChildWrites);
  HANDLE process = Start(file.get(), out.write(), NULL);
  out.CloseWrite();
  Drain drainOut(out.read());
  EXPECT_EQ(Wait(process), 0u);
  EXPECT_TRUE(drainOut.Finish() == kBanner + content);
}

TEST(Pipes, ReaderGoneWhileCopyingEndsWithStatus4) {
  Piped p;
  Drain drainErr(p.err.read());
  ASSERT_EQ(ReadExactly(p.out.read(), kBanner.size()), kBanner);
  p.out.CloseRead();
  ASSERT_TRUE(WriteAll(p.in.write(), Pattern(1000)));
  EXPECT_EQ(Wait(p.process), 4u);
  std::string report = drainErr.Finish();
  // Silent for ERROR_BROKEN_PIPE; any other code (Windows and Wine give
  // ERROR_NO_DATA, 232) is reported with the size of the lost block.
  std::smatch m;
  if (!report.empty()) {
    ASSERT_TRUE(std::regex_match(report, m, std::regex("error = (-?[0-9]+), dwRead = 1000\r\n"))) << report;
    EXPECT_NE(m[1], "109");
  }
}

TEST(Arguments, ChangeNothing) {
  const std::string input = std::string("same\r\nbytes\0\x1a", 13) + Pattern(9000);
  Result plain = RunPiped(input);
  EXPECT_EQ(plain.out, kBanner + input);
  for (const char *args : {"--help", "/?", "-h -v extra", "\"\""}) {
    SCOPED_TRACE(args);
    Result r = RunPiped(input, args);
    EXPECT_EQ(r.status, plain.status);
    EXPECT_TRUE(r.out == plain.out);
    EXPECT_EQ(r.err, plain.err);
  }
}

}  // namespace
