// loopback.exe started by a Windows program, as a user's harness on
// Windows would start it: CreateProcess with STARTF_USESTDHANDLES and
// anonymous pipes, named pipes of each kind, files or NULL as its
// standard handles.
//
// Status 1 (a missing output or input handle) is not tested here: a child
// cannot be handed INVALID_HANDLE_VALUE as a standard handle through
// CreateProcess, since the value also names the current process.  The
// native tests cover it.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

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
  explicit Pipe(End childEnd, DWORD cbBuffer = 1 << 16) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    if (!CreatePipe(&read_, &write_, &sa, cbBuffer)) ADD_FAILURE() << "CreatePipe: " << GetLastError();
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

// A named pipe and its one instance: the server end made with the given
// modes, and a client end opened on it.  One of the two is inheritable,
// for the child; the other is the test's.
class NamedPipe {
 public:
  enum End { kServer, kClient };
  // serverAccess is PIPE_ACCESS_INBOUND (the server reads) or
  // PIPE_ACCESS_OUTBOUND, with any flags such as FILE_FLAG_OVERLAPPED.
  NamedPipe(DWORD serverAccess, DWORD pipeMode, End childEnd, DWORD cbBuffer = 1 << 16) {
    static int count;
    std::string name =
        "\\\\.\\pipe\\loopback-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count++);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    server_ = CreateNamedPipeA(name.c_str(), serverAccess, pipeMode, 1, cbBuffer, cbBuffer, 0,
                               childEnd == kServer ? &inherit : NULL);
    if (server_ == INVALID_HANDLE_VALUE) ADD_FAILURE() << "CreateNamedPipe: " << GetLastError();
    bool serverReads = (serverAccess & PIPE_ACCESS_DUPLEX) == PIPE_ACCESS_INBOUND;
    DWORD clientAccess = serverReads ? GENERIC_WRITE : GENERIC_READ | FILE_WRITE_ATTRIBUTES;
    client_ = CreateFileA(name.c_str(), clientAccess, 0, childEnd == kClient ? &inherit : NULL, OPEN_EXISTING,
                          0, NULL);
    if (client_ == INVALID_HANDLE_VALUE) ADD_FAILURE() << "CreateFile " << name << ": " << GetLastError();
  }
  NamedPipe(const NamedPipe &) = delete;
  NamedPipe &operator=(const NamedPipe &) = delete;
  ~NamedPipe() {
    CloseServer();
    CloseClient();
  }
  HANDLE server() const { return server_; }
  HANDLE client() const { return client_; }
  void CloseServer() { CloseAndClear(server_); }
  void CloseClient() { CloseAndClear(client_); }

 private:
  static void CloseAndClear(HANDLE &h) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
  HANDLE server_, client_;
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

// Writes data to a handle on a thread of its own.
class Feed {
 public:
  Feed(HANDLE h, std::string data) : h_(h), data_(std::move(data)) {
    thread_ = CreateThread(NULL, 0, Run, this, 0, NULL);
  }
  bool Finish() {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    return ok_;
  }

 private:
  static DWORD WINAPI Run(LPVOID p) {
    Feed *self = static_cast<Feed *>(p);
    self->ok_ = WriteAll(self->h_, self->data_);
    return 0;
  }
  HANDLE h_;
  std::string data_;
  bool ok_ = false;
  HANDLE thread_;
};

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

// Standard input and output the server ends of message-mode pipes: a
// message longer than the program's 4096-byte buffer fails its read with
// ERROR_MORE_DATA having delivered the first part, and the rest follows.
// Each block the program writes is one message, so the test sees the
// blocks themselves.
TEST(MessagePipes, EveryMessageComesBackWholeInBlocksOfAtMost4096) {
  const DWORD kMessages = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE;  // waiting
  NamedPipe in(PIPE_ACCESS_INBOUND, kMessages, NamedPipe::kServer);
  NamedPipe out(PIPE_ACCESS_OUTBOUND, kMessages, NamedPipe::kServer);
  DWORD mode = PIPE_READMODE_MESSAGE;
  ASSERT_TRUE(SetNamedPipeHandleState(out.client(), &mode, NULL, NULL)) << GetLastError();
  Pipe err(Pipe::kChildWrites);
  HANDLE process = Start(in.server(), out.server(), err.write());
  in.CloseServer();
  out.CloseServer();
  err.CloseWrite();
  Drain drainErr(err.read());

  auto readMessage = [&]() {
    std::string message(65536, '\0');
    DWORD n = 0;
    if (!ReadFile(out.client(), &message[0], static_cast<DWORD>(message.size()), &n, NULL)) n = 0;
    message.resize(n);
    return message;
  };
  EXPECT_EQ(readMessage(), kBanner);
  const struct {
    size_t size;
    std::vector<size_t> blocks;
  } cases[] = {{1, {1}}, {4096, {4096}}, {4097, {4096, 1}}, {10000, {4096, 4096, 1808}}, {2, {2}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    const std::string message = Pattern(c.size);
    ASSERT_TRUE(WriteAll(in.client(), message));
    std::string back;
    std::vector<size_t> blocks;
    while (back.size() < c.size) {
      std::string block = readMessage();
      if (block.empty()) break;
      blocks.push_back(block.size());
      back += block;
    }
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_TRUE(back == message);
  }
  in.CloseClient();
  EXPECT_EQ(Wait(process), 0u);
  EXPECT_EQ(readMessage(), "");
  EXPECT_EQ(drainErr.Finish(), "");
}

// Standard output a non-blocking pipe with a one-page buffer: a write
// that finds it full succeeds having moved part of the block or nothing,
// and whatever it did not move must still arrive.
TEST(NonBlockingPipes, OutputDrainedLateOrPromptlyLosesNothing) {
  const std::string input = Pattern(256 * 1024);
  for (DWORD delayMs : {1000, 0}) {
    SCOPED_TRACE(delayMs);
    NamedPipe out(PIPE_ACCESS_OUTBOUND, PIPE_NOWAIT /* a byte pipe */, NamedPipe::kServer, 4096);
    Pipe in(Pipe::kChildReads), err(Pipe::kChildWrites);
    HANDLE process = Start(in.read(), out.server(), err.write());
    in.CloseRead();
    out.CloseServer();
    err.CloseWrite();
    Drain drainErr(err.read());
    Feed feed(in.write(), input);
    Sleep(delayMs);
    Drain drainOut(out.client());
    EXPECT_TRUE(feed.Finish());
    in.CloseWrite();
    EXPECT_EQ(Wait(process), 0u);
    std::string back = drainOut.Finish();
    EXPECT_EQ(back.size(), kBanner.size() + input.size());
    EXPECT_TRUE(back == kBanner + input);
    EXPECT_EQ(drainErr.Finish(), "");
  }
}

// The reader of standard output goes away while the program is blocked
// writing a block into the full pipe: that write fails with
// ERROR_BROKEN_PIPE, so the program ends silently with status 4.
TEST(Pipes, ReaderGoneWhileTheWriteIsBlockedEndsSilentlyWithStatus4) {
  Pipe in(Pipe::kChildReads), out(Pipe::kChildWrites, 4096), err(Pipe::kChildWrites);
  HANDLE process = Start(in.read(), out.write(), err.write());
  in.CloseRead();
  out.CloseWrite();
  err.CloseWrite();
  Drain drainErr(err.read());
  Feed feed(in.write(), Pattern(1 << 20));
  // Full, and staying full: the program is blocked in its write.
  DWORD avail = 0, before = 1;
  for (int stable = 0; stable < 5; Sleep(40)) {
    before = avail;
    ASSERT_TRUE(PeekNamedPipe(out.read(), NULL, 0, NULL, &avail, NULL)) << GetLastError();
    stable = avail > 0 && avail == before ? stable + 1 : 0;
  }
  out.CloseRead();
  EXPECT_EQ(Wait(process), 4u);
  EXPECT_EQ(drainErr.Finish(), "");
  in.CloseWrite();  // the feed's write fails once the program is gone
  feed.Finish();
}

// A server disconnecting the pipe that is the program's standard input or
// output: the next read or write fails with ERROR_PIPE_NOT_CONNECTED (233).
TEST(NamedPipes, ServerDisconnectingEitherStreamIsReportedWith233) {
  const struct {
    const char *name;
    bool input;  // which stream is the named pipe
    int status;
    const char *report;
  } cases[] = {
      {"input", true, 3, "error = 233, dwRead = 0\r\n"},
      {"output", false, 4, "error = 233, dwRead = 3\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD kBytes = PIPE_TYPE_BYTE;  // read as bytes, waiting: all 0
    NamedPipe named(c.input ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND, kBytes, NamedPipe::kClient);
    Pipe in(Pipe::kChildReads), out(Pipe::kChildWrites), err(Pipe::kChildWrites);
    HANDLE process =
        Start(c.input ? named.client() : in.read(), c.input ? out.write() : named.client(), err.write());
    named.CloseClient();
    in.CloseRead();
    out.CloseWrite();
    err.CloseWrite();
    Drain drainErr(err.read());
    ASSERT_EQ(ReadExactly(c.input ? out.read() : named.server(), kBanner.size()), kBanner);
    ASSERT_TRUE(DisconnectNamedPipe(named.server())) << GetLastError();
    if (!c.input) {
      ASSERT_TRUE(WriteAll(in.write(), "abc"));
    }
    EXPECT_EQ(Wait(process), static_cast<DWORD>(c.status));
    EXPECT_EQ(drainErr.Finish(), c.report);
  }
}

// A harness's own ends opened for overlapped I/O change nothing for the
// program, whose ends are ordinary.
TEST(NamedPipes, OverlappedParentEndsCarryEveryByte) {
  const DWORD kBytes = PIPE_TYPE_BYTE;  // read as bytes, waiting: all 0
  NamedPipe in(PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED, kBytes, NamedPipe::kClient);
  NamedPipe out(PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED, kBytes, NamedPipe::kClient);
  Pipe err(Pipe::kChildWrites);
  HANDLE process = Start(in.client(), out.client(), err.write());
  in.CloseClient();
  out.CloseClient();
  err.CloseWrite();
  Drain drainErr(err.read());

  const std::string input = Pattern(300000);
  Handle writeDone(CreateEventA(NULL, TRUE, FALSE, NULL)), readDone(CreateEventA(NULL, TRUE, FALSE, NULL));
  OVERLAPPED ovWrite = {}, ovRead = {};
  ovWrite.hEvent = writeDone.get();
  ovRead.hEvent = readDone.get();
  DWORD n = 0;
  BOOL ok = WriteFile(in.server(), input.data(), static_cast<DWORD>(input.size()), NULL, &ovWrite);
  ASSERT_TRUE(ok || GetLastError() == ERROR_IO_PENDING) << GetLastError();
  std::string back;
  char buf[8192];
  while (back.size() < kBanner.size() + input.size()) {
    ok = ReadFile(out.server(), buf, sizeof buf, NULL, &ovRead);
    if (!ok && GetLastError() != ERROR_IO_PENDING) break;
    if (!GetOverlappedResult(out.server(), &ovRead, &n, TRUE) || n == 0) break;
    back.append(buf, n);
  }
  ASSERT_TRUE(GetOverlappedResult(in.server(), &ovWrite, &n, TRUE)) << GetLastError();
  EXPECT_EQ(n, input.size());
  in.CloseServer();
  EXPECT_EQ(Wait(process), 0u);
  EXPECT_EQ(back.size(), kBanner.size() + input.size());
  EXPECT_TRUE(back == kBanner + input);
  EXPECT_EQ(drainErr.Finish(), "");
}

}  // namespace
