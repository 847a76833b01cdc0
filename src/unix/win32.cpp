/*
 * Win32 standard-handle calls over POSIX descriptors.
 *
 * A handle is its descriptor plus one, so that no open descriptor is
 * NULL or INVALID_HANDLE_VALUE.  End of input follows Windows: a pipe or
 * socket whose writer has gone fails with ERROR_BROKEN_PIPE, while a
 * file, terminal or device succeeds with zero bytes.
 */
#include "lasterror.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static thread_local DWORD dwLastError;

static const struct {
	int nErrno;
	DWORD dwError;
} aErrnoTable[] = {
	{EBADF, ERROR_INVALID_HANDLE},
	{EACCES, ERROR_ACCESS_DENIED},
	{EPERM, ERROR_ACCESS_DENIED},
	{EPIPE, ERROR_BROKEN_PIPE},
	/* A reset peer ends the pipe just as a closed one does. */
	{ECONNRESET, ERROR_BROKEN_PIPE},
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

/* What a read or write that returned -1 leads to. */
enum { CALL_AGAIN, CALL_ONCE_MORE, CALL_FAILED, OTHER_END_GONE, WAIT_FAILED };

/* Whether the kernel holds bytes still to be read from a descriptor. */
static BOOL BytesHeld(int fd)
{
	int cb = 0;

	return ioctl(fd, FIONREAD, &cb) == 0 && cb > 0;
}

/*
 * After a read or write that returned -1.  EINTR calls again.  EAGAIN,
 * from a descriptor that its owner made non-blocking, waits in poll()
 * until it is ready, then calls again.  A wait that the kernel ends with
 * a sign that the other end has gone (a hang-up or an error, ready or
 * not) gives CALL_ONCE_MORE: the next call gives the answer, and if that
 * is EAGAIN again (nLast, what this said of the call before, is
 * CALL_ONCE_MORE), the other end has gone for good (OTHER_END_GONE), and
 * waiting more would spin; but not while the kernel still holds bytes
 * for a read (another reader was first, or a signal came): those are
 * waited for again.  Input waits ask for POLLRDHUP too: a datagram
 * socket shut down for reading polls readable with it, while every read
 * says EAGAIN.  An EAGAIN after a plain POLLIN is only another reader of
 * the same input having been first, and is waited on.  Any other errno
 * is the call's own failure (CALL_FAILED); a failed wait sets the last
 * error (WAIT_FAILED).
 * Kept out of line, and its state passed by value: inlined into ReadFile
 * and WriteFile, or with that state in their frames, it makes their
 * common path, a blocking descriptor's, cost some instructions a block.
 */
__attribute__((noinline)) static int AfterFailedCall(int fd, short nEvents, int nLast)
{
	struct pollfd pfd = {fd, nEvents, 0};

	if (errno == EINTR)
		return nLast; /* a hang-up seen before still counts */
	if (errno != EAGAIN && errno != EWOULDBLOCK)
		return CALL_FAILED;
	if (nLast == CALL_ONCE_MORE && !((nEvents & POLLIN) && BytesHeld(fd)))
		return OTHER_END_GONE;
	if (poll(&pfd, 1, -1) == -1) {
		if (errno == EINTR)
			return CALL_AGAIN;
		FailErrno();
		return WAIT_FAILED;
	}
	if (pfd.revents & POLLNVAL) {
		Fail(ERROR_INVALID_HANDLE);
		return WAIT_FAILED;
	}
	return (pfd.revents & (POLLHUP | POLLERR | POLLRDHUP)) ? CALL_ONCE_MORE : CALL_AGAIN;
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

/*
 * A write with no room after a hang-up: the reader has gone.  A terminal
 * fails its writes with EIO once it has hung up, and a wait may end on
 * the hang-up a moment before that: it fails the same.  It is told by
 * its kind of file, as a terminal that has hung up answers no terminal
 * call.  A pseudo-terminal's master, whose terminal has closed, never
 * hangs up; its reader has gone as a pipe's does.  Out of line: inlined
 * into WriteFile, it cost every block six instructions more.
 */
__attribute__((noinline)) static BOOL OutputGone(int fd)
{
	struct stat st;
	int nPty;

	if (fstat(fd, &st) == -1)
		return FailErrno();
	if (S_ISCHR(st.st_mode) && ioctl(fd, TIOCGPTN, &nPty) == -1)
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
__attribute__((noinline)) static BOOL ReadFailed(int fd)
{
	int nErrno = errno;
	struct pollfd pfd = {fd, 0, 0};

	if (nErrno == EIO && poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLHUP))
		return EndOfInput(fd);
	return Fail(Win32ErrorFromErrno(nErrno));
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
	return HandleFromFd(fd);
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
	      LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped)
{
	int fd = FdFromHandle(hFile);

	if (lpNumberOfBytesRead == NULL || lpOverlapped != NULL)
		return Fail(ERROR_INVALID_PARAMETER);
	*lpNumberOfBytesRead = 0;
	if (fd == -1)
		return Fail(ERROR_INVALID_HANDLE);
	int nLast = CALL_AGAIN;
	for (;;) {
		ssize_t n = read(fd, lpBuffer, nNumberOfBytesToRead);
		if (n > 0) {
			*lpNumberOfBytesRead = (DWORD)n;
			return TRUE;
		}
		if (n == 0)
			return nNumberOfBytesToRead == 0 ? TRUE : EndOfInput(fd);
		nLast = AfterFailedCall(fd, POLLIN | POLLRDHUP, nLast);
		switch (nLast) {
		case CALL_AGAIN:
		case CALL_ONCE_MORE:
			break;
		case OTHER_END_GONE: /* nothing to read after a hang-up */
			return EndOfInput(fd);
		case WAIT_FAILED:
			return FALSE;
		default:
			return ReadFailed(fd);
		}
	}
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
	       LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped)
{
	int fd = FdFromHandle(hFile);
	const char *pch = (const char *)lpBuffer;
	DWORD cbLeft = nNumberOfBytesToWrite;

	if (lpNumberOfBytesWritten == NULL || lpOverlapped != NULL)
		return Fail(ERROR_INVALID_PARAMETER);
	*lpNumberOfBytesWritten = 0;
	if (fd == -1)
		return Fail(ERROR_INVALID_HANDLE);
	int nLast = CALL_AGAIN;
	while (cbLeft > 0) {
		ssize_t n = write(fd, pch, cbLeft);
		if (n == 0) {
			/* No progress and no error: retrying would spin. */
			return Fail(ERROR_WRITE_FAULT);
		}
		if (n > 0) {
			pch += n;
			cbLeft -= (DWORD)n;
			*lpNumberOfBytesWritten += (DWORD)n;
			nLast = CALL_AGAIN;
			continue;
		}
		nLast = AfterFailedCall(fd, POLLOUT, nLast);
		switch (nLast) {
		case CALL_AGAIN:
		case CALL_ONCE_MORE:
			break;
		case OTHER_END_GONE:
			return OutputGone(fd);
		case WAIT_FAILED:
			return FALSE;
		default:
			return FailErrno();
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
