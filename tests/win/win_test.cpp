// loopback.exe started by a Windows program, as a user's harness on
// Windows would start it: CreateProcess with STARTF_USESTDHANDLES and
// anonymous pipes, named pipes of each kind, files or NULL as its
// standard handles.
//
// Status 1 (a missing output or input handle) cannot be reached here:
// under Wine, INVALID_HANDLE_VALUE given as a standard handle reaches the
// child as NULL (the table's INVALID_HANDLE_VALUE rows show it).  The
// native tests cover status 1.
// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "outcomes.h"
#include "texts.h"

namespace {

const DWORD kStallMs = 30000;

// A handle that closes itself; NULL when it holds none.
class Handle {
 public:
  explicit Handle(HANDLE h = NULL) : h_(h == INVALID_HANDLE_VALUE ? NULL : h) {}
  Handle(Handle &&other) noexcept : h_(other.h_) { other.h_ = NULL; }
  Handle &operator=(Handle &&other) noexcept {
    std::swap(h_, other.h_);
    return *this;
  }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  ~Handle() { Close(); }
  HANDLE get() const { return h_; }
  void Close() {
    if (h_ != NULL) CloseHandle(h_);
    h_ = NULL;
  }

 private:
  HANDLE h_;
};

SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, NULL, TRUE};

// An anonymous pipe whose child end (read or write) is inheritable.
struct Pipe {
  enum End { kChildReads, kChildWrites };
  explicit Pipe(End childEnd, DWORD cbBuffer = 1 << 16) {
    HANDLE r, w;
    if (!CreatePipe(&r, &w, &inheritable, cbBuffer)) ADD_FAILURE() << "CreatePipe: " << GetLastError();
    read = Handle(r);
    write = Handle(w);
    SetHandleInformation(childEnd == kChildReads ? w : r, HANDLE_FLAG_INHERIT, 0);
  }
  Handle read, write;
};

// A named pipe and its one instance: the server end made with the given
// modes, and a client end opened on it.  One of the two is inheritable,
// for the child; the other is the test's.
struct NamedPipe {
  enum End { kServer, kClient };
  // serverAccess is PIPE_ACCESS_INBOUND (the server reads) or
  // PIPE_ACCESS_OUTBOUND, with any flags such as FILE_FLAG_OVERLAPPED.
  NamedPipe(DWORD serverAccess, DWORD pipeMode, End childEnd, DWORD cbBuffer = 1 << 16) {
    static int count;
    std::string name =
        "\\\\.\\pipe\\loopback-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count++);
    server = Handle(CreateNamedPipeA(name.c_str(), serverAccess, pipeMode, 1, cbBuffer, cbBuffer, 0,
                                     childEnd == kServer ? &inheritable : NULL));
    if (server.get() == NULL) ADD_FAILURE() << "CreateNamedPipe: " << GetLastError();
    bool serverReads = (serverAccess & PIPE_ACCESS_DUPLEX) == PIPE_ACCESS_INBOUND;
    DWORD clientAccess = serverReads ? GENERIC_WRITE : GENERIC_READ | FILE_WRITE_ATTRIBUTES;
    client = Handle(CreateFileA(name.c_str(), clientAccess, 0, childEnd == kClient ? &inheritable : NULL,
                                OPEN_EXISTING, 0, NULL));
    if (client.get() == NULL) ADD_FAILURE() << "CreateFile " << name << ": " << GetLastError();
  }
  Handle server, client;
};

std::string LoopbackPath() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
  std::string s(path, n);
  return s.substr(0, s.find_last_of("\\/") + 1) + "loopback.exe";
}

// A standard handle given a pipe of its own, whose far end is the test's.
// No handle has this value.
const HANDLE kPipe = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-100));

// The program running: for each standard handle given kPipe, ours is the
// far end (we write to in, read from out and err) and the child's end is
// closed; the others hold nothing.
struct Piped {
  Handle process, in, out, err;
};

struct Streams {
  HANDLE in = kPipe, out = kPipe, err = kPipe;
  DWORD cbOutPipe = 1 << 16;  // the output pipe's buffer, if it is one
  std::string args;
};

Piped StartPiped(const Streams &streams = Streams()) {
  Pipe in(Pipe::kChildReads), out(Pipe::kChildWrites, streams.cbOutPipe), err(Pipe::kChildWrites);
  HANDLE given[3] = {streams.in, streams.out, streams.err};
  Handle *childEnds[3] = {&in.read, &out.write, &err.write};
  for (int i = 0; i < 3; i++)
    if (given[i] == kPipe) given[i] = childEnds[i]->get();

  std::string path = LoopbackPath();
  std::string cmdline = "\"" + path + "\"" + (streams.args.empty() ? "" : " " + streams.args);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = given[0];
  si.hStdOutput = given[1];
  si.hStdError = given[2];
  PROCESS_INFORMATION pi;
  Piped p;
  if (!CreateProcessA(path.c_str(), &cmdline[0], NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
    ADD_FAILURE() << "CreateProcess " << path << ": " << GetLastError();
    return p;
  }
  CloseHandle(pi.hThread);
  p.process = Handle(pi.hProcess);
  if (streams.in == kPipe) p.in = std::move(in.write);
  if (streams.out == kPipe) p.out = std::move(out.read);
  if (streams.err == kPipe) p.err = std::move(err.read);
  return p;  // the child's ends close here
}

DWORD Wait(const Handle &process) {
  DWORD status = 0xDEADBEEF;
  if (WaitForSingleObject(process.get(), kStallMs) != WAIT_OBJECT_0) TerminateProcess(process.get(), status);
  GetExitCodeProcess(process.get(), &status);
  return status;
}

bool WriteAll(HANDLE h, const std::string &data) {
  DWORD n;
  return WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, NULL) && n == data.size();
}

// Reads a handle to its end, or until count bytes.
std::string ReadExactly(HANDLE h, size_t count = std::string::npos) {
  std::string data;
  char buf[65536];
  DWORD n;
  while (data.size() < count &&
         ReadFile(h, buf, static_cast<DWORD>(std::min(sizeof buf, count - data.size())), &n, NULL) && n > 0)
    data.append(buf, n);
  return data;
}

// Reads a handle to its end on a thread of its own ("" if it holds none).
std::future<std::string> Drain(const Handle &h) {
  return std::async(std::launch::async, [h = h.get()] { return h == NULL ? "" : ReadExactly(h); });
}

struct Result {
  DWORD status;
  std::string out, err;
};

// Feeds input to the running program, which must read it all, and
// closes it; reads its output and error to their end, and waits for it.
Result Finish(Piped &p, const std::string &input = "") {
  std::future<std::string> out = Drain(p.out), err = Drain(p.err);
  // Nothing is written when there is no input: the program may have
  // ended already, and even an empty write fails on a pipe without a
  // reader.
  if (p.in.get() != NULL) {
    if (!input.empty()) {
      EXPECT_TRUE(WriteAll(p.in.get(), input));
    }
    p.in.Close();
  }
  Result r;
  r.status = Wait(p.process);
  r.out = out.get();
  r.err = err.get();
  return r;
}

Result RunPiped(const std::string &input, const std::string &args = "") {
  Streams streams;
  streams.args = args;
  Piped p = StartPiped(streams);
  return Finish(p, input);
}

std::string Pattern(size_t count) {
  std::string s(count, '\0');
  for (size_t i = 0; i < count; i++) s[i] = static_cast<char>((i * 7 + i / 253) & 0xFF);
  return s;
}

// A temporary file holding data, open for inheritable reading, and
// deleted once closed.
Handle TempFile(const std::string &data) {
  char dir[MAX_PATH], path[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  GetTempFileNameA(dir, "lbk", 0, path);
  {
    Handle w(CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));
    EXPECT_TRUE(WriteAll(w.get(), data));
  }
  Handle h(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, &inheritable, OPEN_EXISTING,
                       FILE_FLAG_DELETE_ON_CLOSE, NULL));
  EXPECT_NE(h.get(), static_cast<HANDLE>(NULL)) << "CreateFile " << path << ": " << GetLastError();
  return h;
}

TEST(Pipes, EachBlockComesBackBeforeMoreIsSent) {
  Piped p = StartPiped();
  ASSERT_EQ(ReadExactly(p.out.get(), kBanner.size()), kBanner);
  for (size_t size : {1, 2, 13, 100, 1000, 4095, 4096, 3, 2048}) {
    std::string block = Pattern(size + 1).substr(1);
    block[0] = '\r';
    ASSERT_TRUE(WriteAll(p.in.get(), block));
    ASSERT_EQ(ReadExactly(p.out.get(), size), block) << size;
  }
  Result r = Finish(p);
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// --- How a run ends: the table of outcomes ---------------------------------

// Runs with one standard handle given as h (NULL, or INVALID_HANDLE_VALUE,
// which Wine hands the child as NULL) and a file of input, or pipes, for
// the others.
Seen WithHandle(int slot, HANDLE h, bool fileIn) {
  const std::string content = Pattern(5000);
  Handle file = TempFile(content);
  Streams streams;
  if (fileIn) streams.in = file.get();
  HANDLE *slots[3] = {&streams.in, &streams.out, &streams.err};
  *slots[slot] = h;
  Piped p = StartPiped(streams);
  Seen seen = Saw("", fileIn ? content : "", Finish(p));
  seen.outSeen = slot != 1;
  seen.errSeen = slot != 2;
  return seen;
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
std::vector<Seen> MessagePipesBothWays() {
  const DWORD kMessages = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE;  // waiting
  NamedPipe in(PIPE_ACCESS_INBOUND, kMessages, NamedPipe::kServer);
  NamedPipe out(PIPE_ACCESS_OUTBOUND, kMessages, NamedPipe::kServer);
  DWORD mode = PIPE_READMODE_MESSAGE;
  EXPECT_TRUE(SetNamedPipeHandleState(out.client.get(), &mode, NULL, NULL)) << GetLastError();
  Streams streams;
  streams.in = in.server.get();
  streams.out = out.server.get();
  Piped p = StartPiped(streams);
  in.server.Close();
  out.server.Close();

  auto readMessage = [&]() {
    std::string message(65536, '\0');
    DWORD n = 0;
    if (!ReadFile(out.client.get(), &message[0], static_cast<DWORD>(message.size()), &n, NULL)) n = 0;
    message.resize(n);
    return message;
  };
  std::string got = readMessage(), sent;
  const struct {
    size_t size;
    std::vector<size_t> blocks;
  } cases[] = {{1, {1}}, {4096, {4096}}, {4097, {4096, 1}}, {10000, {4096, 4096, 1808}}, {2, {2}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    const std::string message = Pattern(c.size);
    EXPECT_TRUE(WriteAll(in.client.get(), message));
    sent += message;
    std::string back;
    std::vector<size_t> blocks;
    while (back.size() < c.size) {
      std::string block = readMessage();
      if (block.empty()) break;
      blocks.push_back(block.size());
      back += block;
    }
    EXPECT_EQ(blocks, c.blocks);
    got += back;
  }
  in.client.Close();
  Result r = Finish(p);
  got += readMessage();  // nothing more: the pipe has ended
  return {Saw("", sent, r, got)};
}

// Standard output a non-blocking byte pipe with a one-page buffer: a write
// that finds it full succeeds having moved part of the block or nothing,
// and whatever it did not move must still arrive.
std::vector<Seen> FullNonBlockingOutput() {
  const std::string input = Pattern(256 * 1024);
  std::vector<Seen> seen;
  for (DWORD delayMs : {1000, 0}) {
    NamedPipe out(PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, NamedPipe::kServer, 4096);
    Streams streams;
    streams.out = out.server.get();
    Piped p = StartPiped(streams);
    out.server.Close();
    std::future<bool> fed = std::async(std::launch::async, [&] {
      bool ok = WriteAll(p.in.get(), input);
      p.in.Close();
      return ok;
    });
    Sleep(delayMs);
    std::future<std::string> back = Drain(out.client);
    EXPECT_TRUE(fed.get());
    Result r = Finish(p);
    seen.push_back(Saw(delayMs ? "drained after 1 s" : "drained at once", input, r, back.get()));
  }
  return seen;
}

// The reader of standard output goes away while the program is blocked
// writing a block into the full pipe: that write fails with
// ERROR_BROKEN_PIPE, so the program ends silently with status 4.
std::vector<Seen> ReaderGoneWhileTheWriteIsBlocked() {
  Streams streams;
  streams.cbOutPipe = 4096;
  Piped p = StartPiped(streams);
  HANDLE in = p.in.get();
  std::future<bool> fed = std::async(std::launch::async, [in] { return WriteAll(in, Pattern(1 << 20)); });
  // Full, and staying full: the program is blocked in its write.
  DWORD avail = 0, before = 1;
  int stable = 0;
  for (DWORD ms = 0; stable < 5 && ms < kStallMs; ms += 40, Sleep(40)) {
    before = avail;
    if (!PeekNamedPipe(p.out.get(), NULL, 0, NULL, &avail, NULL)) ADD_FAILURE() << GetLastError();
    stable = avail > 0 && avail == before ? stable + 1 : 0;
  }
  EXPECT_EQ(stable, 5) << "the output never stayed full";
  p.out.Close();
  std::future<std::string> err = Drain(p.err);
  Seen seen{"", Pattern(1 << 20), Wait(p.process), "", err.get()};
  seen.outSeen = false;
  p.in.Close();  // the feed's write fails once the program is gone
  (void)fed.get();
  return {seen};
}

// A server disconnecting the pipe that is the program's standard input or
// output: the next read or write fails with ERROR_PIPE_NOT_CONNECTED (233).
Seen ServerDisconnects(bool input) {
  NamedPipe named(input ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, NamedPipe::kClient);
  Streams streams;
  (input ? streams.in : streams.out) = named.client.get();
  Piped p = StartPiped(streams);
  named.client.Close();
  std::string out = ReadExactly(input ? p.out.get() : named.server.get(), kBanner.size());
  EXPECT_TRUE(DisconnectNamedPipe(named.server.get())) << GetLastError();
  return Saw("", "abc", Finish(p, "abc"), out);
}

// A UDP socket as standard input: each read takes one datagram.  One
// longer than the buffer fails its read with ERROR_MORE_DATA having
// delivered 4096 bytes, and the socket throws the rest away (only a
// message-mode pipe keeps it); an empty datagram is an empty read, which
// ends the run with a report whose code is the one left over: the 234.
std::vector<Seen> UdpDatagrams() {
  WSADATA wsa;
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  // Made without WSA_FLAG_OVERLAPPED, so that a plain ReadFile works.
  SOCKET rx = WSASocketA(AF_INET, SOCK_DGRAM, IPPROTO_UDP, NULL, 0, 0);
  SOCKET tx = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  EXPECT_NE(rx, INVALID_SOCKET);
  EXPECT_NE(tx, INVALID_SOCKET);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int cbAddr = sizeof addr;
  EXPECT_EQ(bind(rx, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << WSAGetLastError();
  EXPECT_EQ(getsockname(rx, reinterpret_cast<sockaddr *>(&addr), &cbAddr), 0);
  EXPECT_TRUE(SetHandleInformation(reinterpret_cast<HANDLE>(rx), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
  Streams streams;
  streams.in = reinterpret_cast<HANDLE>(rx);
  Piped p = StartPiped(streams);
  closesocket(rx);
  const std::string longer = Pattern(5000);
  for (const std::string &datagram : {longer, std::string("short"), std::string()}) {
    EXPECT_EQ(sendto(tx, datagram.data(), static_cast<int>(datagram.size()), 0,
                     reinterpret_cast<sockaddr *>(&addr), sizeof addr),
              static_cast<int>(datagram.size()))
        << WSAGetLastError();
  }
  Result r = Finish(p);
  closesocket(tx);
  WSACleanup();
  return {Saw("", longer, r)};
}

// An empty write into the program's input, as a zero-length message on a
// message-mode pipe or a zero-byte WriteFile on a byte pipe, is no end of
// it: what follows comes back, and the input ends when the writer closes.
// Under Wine 8 the message reaches the reader as a read of zero
// bytes (ReadsOfEmptyWrites shows it), and the byte pipe's empty write
// reaches it as nothing at all.
std::vector<Seen> EmptyWritesAmongOthers() {
  const struct {
    const char *name;
    bool named;
    DWORD mode;
  } cases[] = {
      {"anonymous pipe", false, 0},
      {"message-mode named pipe", true, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE},
      {"byte-mode named pipe", true, PIPE_TYPE_BYTE},
  };
  std::vector<Seen> seen;
  for (const auto &c : cases) {
    std::optional<NamedPipe> named;
    Streams streams;
    if (c.named) {
      named.emplace(PIPE_ACCESS_INBOUND, c.mode | PIPE_WAIT, NamedPipe::kServer);
      streams.in = named->server.get();
    }
    Piped p = StartPiped(streams);
    if (named) named->server.Close();
    HANDLE in = named ? named->client.get() : p.in.get();
    std::string back = ReadExactly(p.out.get(), kBanner.size());
    for (const char *piece : {"a", "", "b", "", "", "c"}) {
      EXPECT_TRUE(WriteAll(in, piece)) << GetLastError();
      if (*piece != '\0') back += ReadExactly(p.out.get(), 1);
    }
    if (named) named->client.Close();
    seen.push_back(Saw(c.name, "abc", Finish(p), back));
  }
  return seen;
}

// What a reader is given for an empty write, under Wine: on a message-mode
// pipe a read of zero bytes, on a byte pipe nothing, the next read taking
// what came after.
TEST(Pipes, ReadsOfEmptyWrites) {
  const struct {
    const char *name;
    DWORD mode;
    std::vector<std::string> reads;
  } cases[] = {
      {"message-mode", PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, {"", "b"}},
      {"byte-mode", PIPE_TYPE_BYTE, {"b"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    NamedPipe named(PIPE_ACCESS_INBOUND, c.mode | PIPE_WAIT, NamedPipe::kClient);
    ASSERT_TRUE(WriteAll(named.client.get(), ""));
    ASSERT_TRUE(WriteAll(named.client.get(), "b"));
    named.client.Close();
    std::vector<std::string> reads;
    char buf[16];
    DWORD n;
    while (ReadFile(named.server.get(), buf, sizeof buf, &n, NULL)) reads.push_back(std::string(buf, n));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_EQ(reads, c.reads);
  }
}

// A TCP connection: ours, and theirs for the program, made without
// WSA_FLAG_OVERLAPPED so that a plain ReadFile works.
struct Connection {
  SOCKET ours = INVALID_SOCKET, theirs = INVALID_SOCKET;
};

Connection Connect() {
  Connection c;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int cbAddr = sizeof addr;
  EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << WSAGetLastError();
  EXPECT_EQ(listen(listener, 1), 0);
  EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &cbAddr), 0);
  c.theirs = WSASocketA(AF_INET, SOCK_STREAM, IPPROTO_TCP, NULL, 0, 0);
  EXPECT_EQ(connect(c.theirs, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << WSAGetLastError();
  c.ours = accept(listener, NULL, NULL);
  closesocket(listener);
  EXPECT_TRUE(
      SetHandleInformation(reinterpret_cast<HANDLE>(c.theirs), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
  return c;
}

// Closes our end of a connection abortively, with a linger time of 0: a
// reset.
void Reset(SOCKET s) {
  const linger abortive = {1, 0};
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&abortive), sizeof abortive),
            0);
  closesocket(s);
}

// The major version of the Wine the tests run under (0 for none).
int WineMajor() {
  using GetVersion = const char *(__cdecl *)(void);
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto get =
      ntdll == NULL
          ? nullptr
          : reinterpret_cast<GetVersion>(reinterpret_cast<void *>(GetProcAddress(ntdll, "wine_get_version")));
  return get == nullptr ? 0 : atoi(get());
}

// A connection its peer has reset (closed with a linger time of 0), as
// the program's input.  Wine 8 and Wine 10 differ, and the test's own
// ReadFile on a reset connection shows each:
// - Under Wine 8 what the peer sent comes back, and then the reset reads
//   as a clean end, a read of zero bytes; a socket is no named pipe, so
//   the input ends there, with the report of an empty read.  (A reset
//   while the program waited in its read left it waiting, for the 30 s
//   the test waited.)
// - Under Wine 10 the read fails with ERROR_NETNAME_DELETED (64), and
//   what the peer sent is gone: status 3, as on Linux.
std::vector<Seen> ResetBeforeTheStart() {
  const bool failed = WineMajor() >= 10;
  WSADATA wsa;
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  {
    Connection c = Connect();
    Reset(c.ours);
    char buf[16];
    DWORD n = 12345;
    const BOOL ok = ReadFile(reinterpret_cast<HANDLE>(c.theirs), buf, sizeof buf, &n, NULL);
    EXPECT_EQ(ok, !failed);
    if (failed) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NETNAME_DELETED));
    }
    EXPECT_EQ(n, 0u);
    closesocket(c.theirs);
  }
  Connection c = Connect();
  EXPECT_EQ(send(c.ours, "abc", 3, 0), 3);
  Reset(c.ours);
  Streams streams;
  streams.in = reinterpret_cast<HANDLE>(c.theirs);
  Piped p = StartPiped(streams);
  closesocket(c.theirs);
  Result r = Finish(p);
  WSACleanup();
  return {Saw("", "abc", r)};
}

// A harness's own ends opened for overlapped I/O change nothing for the
// program, whose ends are ordinary.
std::vector<Seen> OverlappedHarnessEnds() {
  NamedPipe in(PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE, NamedPipe::kClient);
  NamedPipe out(PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE, NamedPipe::kClient);
  Streams streams;
  streams.in = in.client.get();
  streams.out = out.client.get();
  Piped p = StartPiped(streams);
  in.client.Close();
  out.client.Close();

  const std::string input = Pattern(300000);
  Handle writeDone(CreateEventA(NULL, TRUE, FALSE, NULL)), readDone(CreateEventA(NULL, TRUE, FALSE, NULL));
  OVERLAPPED ovWrite = {}, ovRead = {};
  ovWrite.hEvent = writeDone.get();
  ovRead.hEvent = readDone.get();
  DWORD n = 0;
  BOOL ok = WriteFile(in.server.get(), input.data(), static_cast<DWORD>(input.size()), NULL, &ovWrite);
  EXPECT_TRUE(ok || GetLastError() == ERROR_IO_PENDING) << GetLastError();
  std::string back;
  char buf[8192];
  while (back.size() < kBanner.size() + input.size()) {
    ok = ReadFile(out.server.get(), buf, sizeof buf, NULL, &ovRead);
    if (!ok && GetLastError() != ERROR_IO_PENDING) break;
    if (!GetOverlappedResult(out.server.get(), &ovRead, &n, TRUE) || n == 0) break;
    back.append(buf, n);
  }
  EXPECT_TRUE(GetOverlappedResult(in.server.get(), &ovWrite, &n, TRUE)) << GetLastError();
  EXPECT_EQ(n, input.size());
  in.server.Close();
  return {Saw("", input, Finish(p), back)};
}

// Each set-up of the table's Windows rows, by the name its rows give.
const SetUps &WindowsSetUps() {
  static const SetUps setUps = {
      {"input NULL", [] { return std::vector<Seen>{WithHandle(0, NULL, false)}; }},
      {"input INVALID_HANDLE_VALUE, which Wine hands on as NULL",
       [] { return std::vector<Seen>{WithHandle(0, INVALID_HANDLE_VALUE, false)}; }},
      {"output NULL", [] { return std::vector<Seen>{WithHandle(1, NULL, false)}; }},
      {"output INVALID_HANDLE_VALUE, which Wine hands on as NULL",
       [] { return std::vector<Seen>{WithHandle(1, INVALID_HANDLE_VALUE, false)}; }},
      {"input a file, error NULL", [] { return std::vector<Seen>{WithHandle(2, NULL, true)}; }},
      {"input a pipe that closes",
       [] {
         std::string input = "\r\n\n\r\x1a\x1a";
         input += std::string("\0\0\r\0\n\x1a", 6);
         for (int i = 0; i < 256; i++) input += static_cast<char>(i);
         input += Pattern(100000);
         return std::vector<Seen>{Saw("", input, RunPiped(input))};
       }},
      {"input a pipe that closes at once", [] { return std::vector<Seen>{Saw("", "", RunPiped(""))}; }},
      {"input a file",
       [] {
         // The code is whatever the last-error indicator held at the end.
         std::vector<Seen> seen;
         for (size_t size : {2 * 4096 + 1, 4096}) {
           const std::string content = Pattern(size);
           Handle file = TempFile(content);
           Streams streams;
           streams.in = file.get();
           Piped p = StartPiped(streams);
           seen.push_back(Saw(std::to_string(size) + " bytes", content, Finish(p)));
         }
         return seen;
       }},
      {"output a pipe whose reader goes after the banner, 1000 bytes in",
       [] {
         // The write fails with ERROR_NO_DATA (232), not ERROR_BROKEN_PIPE,
         // so the run ends with a report of the lost block's size.
         Piped p = StartPiped();
         EXPECT_EQ(ReadExactly(p.out.get(), kBanner.size()), kBanner);
         p.out.Close();
         Seen seen = Saw("", Pattern(1000), Finish(p, Pattern(1000)));
         seen.outSeen = false;
         return std::vector<Seen>{seen};
       }},
      {"input and output message-mode named pipes, messages of every length", MessagePipesBothWays},
      {"output a full non-blocking byte pipe", FullNonBlockingOutput},
      {"output a pipe whose reader goes while a write is blocked", ReaderGoneWhileTheWriteIsBlocked},
      {"input a named pipe its server disconnects after the banner",
       [] { return std::vector<Seen>{ServerDisconnects(true)}; }},
      {"output a named pipe its server disconnects after the banner, 3 bytes in",
       [] { return std::vector<Seen>{ServerDisconnects(false)}; }},
      {"input a UDP socket: a datagram of 5000 bytes, \"short\", an empty one", UdpDatagrams},
      {"input a pipe with empty writes among others", EmptyWritesAmongOthers},
      {"input a TCP connection its peer reset after 3 bytes, before the start", ResetBeforeTheStart},
      {"input and output named pipes whose harness ends are overlapped", OverlappedHarnessEnds},
  };
  return setUps;
}

// The Wine whose rows are run with the table's Windows rows: 10's from
// 10 on.
std::string OwnWine() {
  int major = WineMajor();
  return "wine " + std::to_string(major >= 10 ? 10 : major);
}

LOOPBACK_OUTCOME_TESTS(WindowsOutcome, "windows", OwnWine(), WindowsSetUps)

}  // namespace
