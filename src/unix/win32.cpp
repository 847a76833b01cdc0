/*
 * Win32 standard-handle calls over POSIX descriptors.
 *
 * A handle is its descriptor plus one, so that no open descriptor is
 * NULL or INVALID_HANDLE_VALUE.  End of input follows Windows: a pipe or
 * socket whose writer has gone fails with ERROR_BROKEN_PIPE, while a
 * file, terminal or device succeeds with zero bytes.  A message socket
 * reads as a message-mode pipe does: a message at a time, whole, and an
 * empty one is an empty read.
 */
#include "lasterror.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <string.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

/*
 * Linux's own calls, each with the portable way beside it, taken where
 * the system lacks the call, or where LOOPBACK_PORTABLE asks for the
 * portable layer on Linux:
 *   POLLRDHUP   a wait sees a socket shut down for reading (without it a
 *               datagram socket's end looks like empty datagrams, so an
 *               empty one ends the input);
 *   TIOCGPTN    tells a pseudo-terminal's master (elsewhere ptsname());
 *   MSG_TRUNC   to recv, gives a message's whole length on Linux (on
 *               other systems, looks into ever larger room until the
 *               message is not cut);
 *   poll()      takes every descriptor on Linux, where POLLNVAL means
 *               none is open; elsewhere one open that it will not take
 *               (macOS's devices) is waited for with select().
 */
#if defined(LOOPBACK_PORTABLE) || !defined(POLLRDHUP)
#undef POLLRDHUP
#define POLLRDHUP 0
#endif
#if defined(LOOPBACK_PORTABLE) || !defined(TIOCGPTN)
#define LOOPBACK_PORTABLE_TERMINALS 1
#include <stdlib.h>
#endif
#if defined(LOOPBACK_PORTABLE) || !defined(__linux__)
#define LOOPBACK_PORTABLE_MESSAGES 1
#define LOOPBACK_PORTABLE_WAITS    1
#include <sys/select.h>
#endif

static thread_local DWORD dwLastError;

static const struct {
	int nErrno;
	DWORD dwError;
} aErrnoTable[] = {
	{EBADF, ERROR_INVALID_HANDLE},
	{EACCES, ERROR_ACCESS_DENIED},
	{EPERM, ERROR_ACCESS_DENIED},
	{EPIPE, ERROR_BROKEN_PIPE},
	/* A reset connection is no clean end: its peer threw data away. */
	{ECONNRESET, ERROR_NETNAME_DELETED},
	{ENOSPC, ERROR_DISK_FULL},
	{EFBIG, ERROR_FILE_TOO_LARGE},
	{EIO, ERROR_IO_DEVICE},
	{EINVAL, ERROR_INVALID_PARAMETER},
	{ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
	{EISDIR, ERROR_INVALID_FUNCTION},
};

DWORD Win32ErrorFromErrno(int nErrno)
{
	for (const auto &entry : aErrnoTable)
		if (entry.nErrno == nErrno)
			return entry.dwError;
	return APPLICATION_ERROR_MASK | (DWORD)nErrno;
}

static BOOL Fail(DWORD dwError)
{
	dwLastError = dwError;
	return FALSE;
}

static BOOL FailErrno(void)
{
	return Fail(Win32ErrorFromErrno(errno));
}

/*
 * Windows has no SIGPIPE or SIGXFSZ: a write to a closed pipe, or past
 * the file size limit, must fail (EPIPE, EFBIG), not kill the process.
 */
__attribute__((constructor)) static void IgnoreWriteSignals(void)
{
	struct sigaction sa = {};

	sa.sa_handler = SIG_IGN;
	/*
	 * The signals are valid and may be ignored, so only a system-call
	 * filter can make this fail.  Nothing can be reported before main:
	 * the program then runs on, and SIGPIPE or SIGXFSZ can end it.
	 */
	(void)sigaction(SIGPIPE, &sa, NULL);
	(void)sigaction(SIGXFSZ, &sa, NULL);
}

static HANDLE HandleFromFd(int fd)
{
	return (HANDLE)(intptr_t)(fd + 1);
}

/* The descriptor behind a handle, or -1 for NULL, INVALID_HANDLE_VALUE
 * and values no descriptor can have. */
static int FdFromHandle(HANDLE h)
{
	uintptr_t u = (uintptr_t)h;

	if (u == 0 || u - 1 > INT_MAX)
		return -1;
	return (int)(u - 1);
}

/* Whether the kernel holds bytes still to be read from a descriptor. */
static BOOL BytesHeld(int fd)
{
	int cb = 0;

	return ioctl(fd, FIONREAD, &cb) == 0 && cb > 0;
}

/*
 * A wait for a descriptor that poll() says POLLNVAL of.  On Linux none is
 * open.  Elsewhere one may be open that poll() does not take: macOS's
 * poll() takes no devices (its manual says so), and says POLLNVAL of a
 * terminal.  That one is waited for with select(), which tells no
 * hang-up: the read or write after it does.
 */
static BOOL AwaitUnpolled(int fd, short nEvents)
{
#ifdef LOOPBACK_PORTABLE_WAITS
	fd_set fds;

	if (fcntl(fd, F_GETFD) == -1 || fd >= FD_SETSIZE)
		return Fail(ERROR_INVALID_HANDLE);
	FD_ZERO(&fds);
	FD_SET(fd, &fds);
	if (select(fd + 1, (nEvents & POLLIN) ? &fds : NULL, (nEvents & POLLOUT) ? &fds : NULL,
		   NULL, NULL) == -1)
		return errno == EINTR ? TRUE : FailErrno();
	return TRUE;
#else
	(void)fd;
	(void)nEvents;
	return Fail(ERROR_INVALID_HANDLE);
#endif
}

/*
 * Waits for a descriptor that said EAGAIN, one that its owner made
 * non-blocking.  A wait that the kernel ends with a sign that the other
 * end has gone, a hang-up or an error, ready or not, sets *pfHungUp.
 * Input waits ask for POLLRDHUP too: a datagram socket shut down for
 * reading polls readable with it, while every read says EAGAIN.  A
 * signal ends the wait early, which costs only another call.
 */
static BOOL AwaitReady(int fd, short nEvents, BOOL *pfHungUp)
{
	struct pollfd pfd = {fd, nEvents, 0};

	if (poll(&pfd, 1, -1) == -1)
		return errno == EINTR ? TRUE : FailErrno();
	if (pfd.revents & POLLNVAL)
		return AwaitUnpolled(fd, nEvents);
	if (pfd.revents & (POLLHUP | POLLERR | POLLRDHUP))
		*pfHungUp = TRUE;
	return TRUE;
}

/* A read of zero bytes: the end of a pipe or socket is a broken pipe. */
static BOOL EndOfInput(int fd)
{
	struct stat st;

	if (fstat(fd, &st) == -1)
		return FailErrno();
	if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
		return Fail(ERROR_BROKEN_PIPE);
	return TRUE;
}

/* Whether a descriptor is a socket, whose type (SOCK_DGRAM, say) it sets. */
static BOOL GetSocketType(int fd, int *pnType)
{
	socklen_t cb = sizeof *pnType;

	return getsockopt(fd, SOL_SOCKET, SO_TYPE, pnType, &cb) == 0;
}

/*
 * A message socket's take of zero bytes: an empty message, which is
 * data like any other, or the end, once the other end has gone and
 * nothing more is held.  Where no wait sees a socket shut down for
 * reading, a datagram socket's end reads as empty datagrams for ever,
 * and an empty datagram is taken for the end, as Windows takes one.
 */
static BOOL EmptyMessageOrEnd(int fd)
{
	struct pollfd pfd = {fd, POLLRDHUP, 0};
	int nType;

	if (POLLRDHUP == 0 && GetSocketType(fd, &nType) && nType == SOCK_DGRAM)
		return Fail(ERROR_BROKEN_PIPE);
	if (poll(&pfd, 1, 0) == -1)
		return FailErrno();
	if ((pfd.revents & (POLLHUP | POLLRDHUP)) && !BytesHeld(fd))
		return Fail(ERROR_BROKEN_PIPE);
	return TRUE;
}

/* Whether a character device is a pseudo-terminal's master. */
static BOOL IsMaster(int fd)
{
#ifdef LOOPBACK_PORTABLE_TERMINALS
	return ptsname(fd) != NULL;
#else
	int nPty;

	return ioctl(fd, TIOCGPTN, &nPty) != -1;
#endif
}

/*
 * A write with no room after a hang-up: the reader has gone.  A terminal
 * fails its writes with EIO once it has hung up, and a wait may end on
 * the hang-up a moment before that: it fails the same.  It is told by
 * its kind of file, as a terminal that has hung up answers no terminal
 * call.  A pseudo-terminal's master, whose terminal has closed, never
 * hangs up; its reader has gone as a pipe's does.
 */
static BOOL OutputGone(int fd)
{
	struct stat st;

	if (fstat(fd, &st) == -1)
		return FailErrno();
	if (S_ISCHR(st.st_mode) && !IsMaster(fd))
		return Fail(ERROR_IO_DEVICE);
	return Fail(ERROR_BROKEN_PIPE);
}

/*
 * A read that failed.  A terminal whose other side has closed answers
 * a read with EIO or with zero bytes, as timing falls; EIO from one that
 * has hung up (it polls POLLHUP) is that same end of input.  EIO from a
 * terminal still there, read by a background process that ignores
 * SIGTTIN, stays a failure.
 */
static BOOL ReadFailed(int fd)
{
	int nErrno = errno;
	struct pollfd pfd = {fd, 0, 0};

	if (nErrno == EIO && poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLHUP))
		return EndOfInput(fd);
	return Fail(Win32ErrorFromErrno(nErrno));
}

/*
 * The rest of a message longer than the reader's buffer, which the
 * kernel would throw away: taken with its first part, into room beside
 * the buffer, and handed out in parts, as a message-mode pipe does on
 * Windows.  The room is reserved once, at the first message: 64 MiB,
 * more than any message a Linux socket carries (a local socket's are at
 * most some 4 MiB, whatever its buffer; a UDP datagram's 64 KiB), or,
 * halved until it is allowed, what the address space leaves; only the
 * pages a message lands in take memory.  So each message is one
 * receive, and one that the kernel cuts says so.  Where not even the
 * least room is allowed (under a limit on memory), each message is looked
 * at first and a longer one taken into a mapping of its own.  One message
 * is held at a time, so one message socket is read at a time.
 */
#ifndef MAP_NORESERVE
#define MAP_NORESERVE 0 /* the BSDs reserve no swap for a mapping anyway */
#endif
static const size_t cbRoomMost = (size_t)64 << 20;
static const size_t cbRoomLeast = 65536; /* a UDP datagram's most */
static struct {
	char *pchRoom;                /* the room, or NULL */
	size_t cbRoom;                /* its size, or the next to try */
	char *pch;                    /* the rest held, in the room or in a mapping */
	size_t cbMapped, cb, cbGiven; /* cbMapped 0: in the room */
} held = {NULL, cbRoomMost, NULL, 0, 0, 0};

/* Holds the rest of a message, cb bytes at pch, to give out in parts. */
static void Hold(char *pch, size_t cbMapped, size_t cb)
{
	held.pch = pch;
	held.cbMapped = cbMapped;
	held.cb = cb;
	held.cbGiven = 0;
}

/* Copies the next part of the message held; the last part ends it. */
static ssize_t GivePart(char *pch, DWORD cb)
{
	size_t cbPart = held.cb - held.cbGiven;

	if (cbPart > cb)
		cbPart = cb;
	memcpy(pch, held.pch + held.cbGiven, cbPart);
	held.cbGiven += cbPart;
	if (held.cbGiven == held.cb) {
		/* Both only give memory back: a failure changes nothing read. */
		if (held.cbMapped == 0)
			(void)madvise(held.pch, held.cb, MADV_DONTNEED);
		else
			(void)munmap(held.pch, held.cbMapped); /* mapped whole, by us */
		held.pch = NULL;
	}
	return (ssize_t)cbPart;
}

/* Reserves the room, once; FALSE where none is allowed. */
static BOOL HaveRoom(void)
{
	while (held.pchRoom == NULL && held.cbRoom >= cbRoomLeast) {
		void *pv = mmap(NULL, held.cbRoom, PROT_READ | PROT_WRITE,
				MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
		if (pv == MAP_FAILED)
			held.cbRoom /= 2;
		else
			held.pchRoom = (char *)pv;
	}
	return held.pchRoom != NULL;
}

/*
 * A receive of the next message into the ciov parts of aiov, a look with
 * MSG_PEEK: *pfCut if the message was longer.
 */
static ssize_t Receive(int fd, struct iovec *aiov, int ciov, int nFlags, BOOL *pfCut)
{
	struct msghdr msg = {};

	msg.msg_iov = aiov;
	msg.msg_iovlen = ciov;
	ssize_t n = recvmsg(fd, &msg, nFlags);
	*pfCut = n != -1 && (msg.msg_flags & MSG_TRUNC);
	return n;
}

/* Takes the next message into the ciov parts of aiov; one longer says EMSGSIZE. */
static ssize_t TakeInto(int fd, struct iovec *aiov, int ciov)
{
	BOOL fCut;
	ssize_t n = Receive(fd, aiov, ciov, 0, &fCut);

	if (fCut) {
		errno = EMSGSIZE;
		return -1;
	}
	return n;
}

/*
 * Takes the next message whole in one receive, its first cb bytes into
 * pch and the rest into the room, which then holds it.
 */
static ssize_t TakeIntoRoom(int fd, char *pch, DWORD cb)
{
	struct iovec aiov[2] = {{pch, cb}, {held.pchRoom, held.cbRoom}};
	ssize_t n = TakeInto(fd, aiov, 2);

	if (n == -1 || n <= (ssize_t)cb)
		return n;
	Hold(held.pchRoom, 0, (size_t)n - cb);
	return (ssize_t)cb;
}

#ifdef LOOPBACK_PORTABLE_MESSAGES
/*
 * The next message's whole length, without MSG_TRUNC's: a look into pch,
 * then, while the message is cut, into room twice as large each time.
 */
static ssize_t LookAtNext(int fd, char *pch, DWORD cb)
{
	struct iovec iov = {pch, cb};
	BOOL fCut;
	ssize_t n = Receive(fd, &iov, 1, MSG_PEEK, &fCut);

	for (size_t cbRoom = (size_t)cb * 2; n != -1 && fCut; cbRoom *= 2) {
		if (cbRoom > SSIZE_MAX / 2) {
			errno = EMSGSIZE;
			return -1;
		}
		void *pv = mmap(NULL, cbRoom, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
				-1, 0);
		if (pv == MAP_FAILED)
			return -1;
		iov = {pv, cbRoom};
		n = Receive(fd, &iov, 1, MSG_PEEK, &fCut);
		(void)munmap(pv, cbRoom);
	}
	return n;
}

/* Takes the next message into cb bytes at pv; one longer says EMSGSIZE. */
static ssize_t Take(int fd, void *pv, size_t cb)
{
	struct iovec iov = {pv, cb};

	return TakeInto(fd, &iov, 1);
}
#else
/* Linux's recv says a message's whole length, cut or not: the calls as
 * they are, which the programs released are built from. */
#define LookAtNext(fd, pch, cb) recv(fd, pch, cb, MSG_PEEK | MSG_TRUNC)
#define Take(fd, pv, cb)        recv(fd, pv, cb, MSG_TRUNC)
#endif

/*
 * Takes the next message whole, as read() takes bytes: into pch and the
 * room; or, without the room, a look at its length, then the take, into
 * pch if it fits, else into a mapping of its own, held, whose first part
 * goes to pch.  Another reader of the socket may take the message looked
 * at; the one taken instead is kept whole all the same, or, longer than
 * the room, says EMSGSIZE.
 */
static ssize_t TakeMessage(int fd, char *pch, DWORD cb)
{
	if (HaveRoom())
		return TakeIntoRoom(fd, pch, cb);
	ssize_t cbNext = LookAtNext(fd, pch, cb);

	if (cbNext <= (ssize_t)cb) {
		ssize_t n = cbNext == -1 ? -1 : Take(fd, pch, cb);
		if (n <= (ssize_t)cb)
			return n;
		errno = EMSGSIZE;
		return -1;
	}
	void *pv = mmap(NULL, (size_t)cbNext, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
			-1, 0);
	if (pv == MAP_FAILED)
		return -1;
	ssize_t n = Take(fd, pv, (size_t)cbNext);
	if (n == -1 || n > cbNext) {
		int nErrno = n == -1 ? errno : EMSGSIZE;
		(void)munmap(pv, (size_t)cbNext);
		errno = nErrno;
		return -1;
	}
	Hold((char *)pv, (size_t)cbNext, (size_t)n);
	return GivePart(pch, cb);
}

/*
 * Reads on after a read whose result, n, moved nothing: the end, a
 * failure, or a wait and another read.  EINTR reads again.  EAGAIN waits
 * until the descriptor is ready; once a wait has seen the other end go,
 * EAGAIN is the end, and waiting more would spin, unless the kernel
 * still holds bytes for the read (another reader was first, or a signal
 * came): those are waited for.  Out of line, so that a blocking stream's
 * read, the common path, carries none of this.
 */
__attribute__((noinline)) static BOOL ReadOn(int fd, BOOL fMessages, char *pch, DWORD cb,
					     LPDWORD lpcbRead, ssize_t n)
{
	BOOL fHungUp = FALSE;

	for (;; n = fMessages ? TakeMessage(fd, pch, cb) : read(fd, pch, cb)) {
		if (n > 0) {
			*lpcbRead = (DWORD)n;
			return fMessages && held.pch != NULL ? Fail(ERROR_MORE_DATA) : TRUE;
		}
		if (n == 0)
			return fMessages ? EmptyMessageOrEnd(fd) : cb == 0 ? TRUE : EndOfInput(fd);
		if (errno == EINTR)
			continue;
		if (errno != EAGAIN && errno != EWOULDBLOCK)
			return ReadFailed(fd);
		if (fHungUp && !BytesHeld(fd))
			return EndOfInput(fd);
		if (!AwaitReady(fd, POLLIN | POLLRDHUP, &fHungUp))
			return FALSE;
	}
}

/*
 * A message socket's handle is told from a stream's by its sign, so that
 * a stream's reads and writes never look for it: a stream's handle is
 * its descriptor plus one, a message socket's the complement of that.
 */
static HANDLE MessageHandleFromFd(int fd)
{
	return (HANDLE) ~(intptr_t)(fd + 1);
}

/* The descriptor behind a message socket's handle, or -1. */
static int FdFromMessageHandle(HANDLE h)
{
	intptr_t n = ~(intptr_t)h;

	if (n < 1 || n - 1 > INT_MAX)
		return -1;
	return (int)(n - 1);
}

/* Whether a descriptor is a socket whose reads take whole messages. */
static BOOL IsMessageSocket(int fd)
{
	int nType;

	return GetSocketType(fd, &nType) && (nType == SOCK_DGRAM || nType == SOCK_SEQPACKET);
}

/* A read from a message socket's handle, or from no handle at all; out
 * of line, as ReadOn is. */
__attribute__((noinline)) static BOOL ReadMessage(HANDLE h, char *pch, DWORD cb, LPDWORD lpcbRead)
{
	int fd = FdFromMessageHandle(h);

	if (fd == -1)
		return Fail(ERROR_INVALID_HANDLE);
	if (cb == 0)
		return TRUE;
	return ReadOn(fd, TRUE, pch, cb, lpcbRead,
		      held.pch != NULL ? GivePart(pch, cb) : TakeMessage(fd, pch, cb));
}

/*
 * After a write that said -1: TRUE to write again, once a signal has cut
 * it short, or a wait has found room.  A wait that ends on a hang-up
 * means the reader has gone.  Out of line, so that a blocking stream's
 * write carries none of this.
 */
__attribute__((noinline)) static BOOL WriteAgain(int fd)
{
	BOOL fHungUp = FALSE;

	if (errno == EINTR)
		return TRUE;
	if (errno != EAGAIN && errno != EWOULDBLOCK)
		return FailErrno();
	if (!AwaitReady(fd, POLLOUT, &fHungUp))
		return FALSE;
	return fHungUp ? OutputGone(fd) : TRUE;
}

HANDLE GetStdHandle(DWORD nStdHandle)
{
	int fd;

	switch (nStdHandle) {
	case STD_INPUT_HANDLE:
		fd = STDIN_FILENO;
		break;
	case STD_OUTPUT_HANDLE:
		fd = STDOUT_FILENO;
		break;
	case STD_ERROR_HANDLE:
		fd = STDERR_FILENO;
		break;
	default:
		Fail(ERROR_INVALID_HANDLE);
		return INVALID_HANDLE_VALUE;
	}
	/* A descriptor the parent left closed is a missing stream. */
	if (fcntl(fd, F_GETFD) == -1) {
		FailErrno();
		return INVALID_HANDLE_VALUE;
	}
	return IsMessageSocket(fd) ? MessageHandleFromFd(fd) : HandleFromFd(fd);
}

/* The descriptor behind any handle of the layer's, or -1 for none. */
static int FdFromAnyHandle(HANDLE h)
{
	int fd = FdFromHandle(h);

	return fd != -1 ? fd : FdFromMessageHandle(h);
}

/* The kind of file behind a handle, or -1 with the last error set. */
static int FileMode(HANDLE h)
{
	int fd = FdFromAnyHandle(h);
	struct stat st;

	if (fd == -1) {
		Fail(ERROR_INVALID_HANDLE);
		return -1;
	}
	if (fstat(fd, &st) == -1) {
		FailErrno();
		return -1;
	}
	return (int)(st.st_mode & S_IFMT);
}

/* What Windows calls a pipe is a pipe or a socket of any kind. */
DWORD GetFileType(HANDLE hFile)
{
	switch (FileMode(hFile)) {
	case -1:
		return FILE_TYPE_UNKNOWN;
	case S_IFIFO:
	case S_IFSOCK:
		return FILE_TYPE_PIPE;
	case S_IFCHR:
		return FILE_TYPE_CHAR;
	default:
		return FILE_TYPE_DISK;
	}
}

/*
 * Every pipe and socket here reads as a pipe does (see above), a message
 * socket as a message-mode pipe; buffer sizes and instances are not
 * known, and given as 0.
 */
BOOL GetNamedPipeInfo(HANDLE hNamedPipe, LPDWORD lpFlags, LPDWORD lpOutBufferSize,
		      LPDWORD lpInBufferSize, LPDWORD lpMaxInstances)
{
	int nMode = FileMode(hNamedPipe);

	if (nMode == -1)
		return FALSE;
	if (nMode != S_IFIFO && nMode != S_IFSOCK)
		return Fail(ERROR_INVALID_FUNCTION);
	if (lpFlags != NULL)
		*lpFlags = FdFromHandle(hNamedPipe) == -1 ? PIPE_TYPE_MESSAGE : 0;
	if (lpOutBufferSize != NULL)
		*lpOutBufferSize = 0;
	if (lpInBufferSize != NULL)
		*lpInBufferSize = 0;
	if (lpMaxInstances != NULL)
		*lpMaxInstances = 0;
	return TRUE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
	      LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped)
{
	int fd = FdFromHandle(hFile);

	if (lpNumberOfBytesRead == NULL || lpOverlapped != NULL)
		return Fail(ERROR_INVALID_PARAMETER);
	*lpNumberOfBytesRead = 0;
	if (fd == -1)
		return ReadMessage(hFile, (char *)lpBuffer, nNumberOfBytesToRead,
				   lpNumberOfBytesRead);
	ssize_t n = read(fd, lpBuffer, nNumberOfBytesToRead);
	if (n > 0) {
		*lpNumberOfBytesRead = (DWORD)n;
		return TRUE;
	}
	return ReadOn(fd, FALSE, (char *)lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, n);
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
	       LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped)
{
	int fd = FdFromAnyHandle(hFile);
	const char *pch = (const char *)lpBuffer;
	DWORD cbLeft = nNumberOfBytesToWrite;

	if (lpNumberOfBytesWritten == NULL || lpOverlapped != NULL)
		return Fail(ERROR_INVALID_PARAMETER);
	*lpNumberOfBytesWritten = 0;
	if (fd == -1)
		return Fail(ERROR_INVALID_HANDLE);
	while (cbLeft > 0) {
		ssize_t n = write(fd, pch, cbLeft);
		if (n > 0) {
			pch += n;
			cbLeft -= (DWORD)n;
			*lpNumberOfBytesWritten += (DWORD)n;
		} else if (n == 0) {
			/* No progress and no error: retrying would spin. */
			return Fail(ERROR_WRITE_FAULT);
		} else if (!WriteAgain(fd)) {
			return FALSE;
		}
	}
	return TRUE;
}

DWORD GetLastError(void)
{
	return dwLastError;
}

/* Like Windows' Sleep, the whole time: a signal does not cut it short. */
void Sleep(DWORD dwMilliseconds)
{
	struct timespec ts = {(time_t)(dwMilliseconds / 1000),
			      (long)(dwMilliseconds % 1000) * 1000000L};

	while (nanosleep(&ts, &ts) == -1 && errno == EINTR)
		;
}

void ExitProcess(UINT uExitCode)
{
	_exit((int)uExitCode);
}
