/*
 * loopback: announce, then echo standard input to standard output block
 * by block until the input ends or a transfer fails.  One line on
 * standard error says why copying stopped, unless a pipe broke.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

/* Exit statuses; a harness tells from them how the run ended. */
enum {
	EXIT_INPUT_ENDED = 0,
	EXIT_NO_HANDLE = 1,
	EXIT_NO_BANNER = 2,
	EXIT_READ_FAILED = 3,
	EXIT_WRITE_FAILED = 4
};

static const char szBanner[] = "Standard IO Loopback program\r\n9. June 2005\r\n";
static const char szReport[] = "error = %d, dwRead = %d\r\n";

/*
 * Writes all of a block.  A successful WriteFile may have moved fewer
 * bytes than asked, none at all on a full non-blocking pipe, so the rest
 * goes out in further calls; such a pipe offers nothing to wait on, so a
 * write that moved nothing is tried again after a moment.
 */
static BOOL WriteBlock(HANDLE hFile, const char *pch, DWORD cb)
{
	DWORD dwWritten;

	while (cb > 0) {
		if (!WriteFile(hFile, pch, cb, &dwWritten, NULL))
			return FALSE;
		if (dwWritten == 0)
			Sleep(1);
		pch += dwWritten;
		cb -= dwWritten;
	}
	return TRUE;
}

int main(int argc, char **argv, char **envp)
{
	char achBuffer[4096];
	HANDLE hOutput, hInput, hError;
	DWORD dwRead = 0;
	DWORD dwError;
	BOOL fPipe;
	int nStatus;

	(void)argc;
	(void)argv;
	(void)envp;

	hOutput = GetStdHandle(STD_OUTPUT_HANDLE);
	hInput = GetStdHandle(STD_INPUT_HANDLE);
	hError = GetStdHandle(STD_ERROR_HANDLE);
	if (hOutput == INVALID_HANDLE_VALUE || hInput == INVALID_HANDLE_VALUE)
		ExitProcess(EXIT_NO_HANDLE);

	/* An empty read from a pipe is an empty message or write, not its
	 * end: a pipe ends with ERROR_BROKEN_PIPE.  A socket, which is a
	 * pipe to GetFileType but no named pipe, ends with an empty read. */
	fPipe = GetFileType(hInput) == FILE_TYPE_PIPE &&
		GetNamedPipeInfo(hInput, NULL, NULL, NULL, NULL);

	memcpy(achBuffer, szBanner, sizeof szBanner);
	if (!WriteBlock(hOutput, achBuffer, (DWORD)strlen(achBuffer)))
		ExitProcess(EXIT_NO_BANNER);

	for (;;) {
		/* A message longer than the buffer fails the read with its
		 * first part delivered; the rest comes with the next reads. */
		if (!ReadFile(hInput, achBuffer, sizeof achBuffer, &dwRead, NULL) &&
		    GetLastError() != ERROR_MORE_DATA) {
			nStatus = EXIT_READ_FAILED;
			break;
		}
		if (dwRead == 0 && fPipe)
			continue;
		if (dwRead == 0) {
			nStatus = EXIT_INPUT_ENDED;
			break;
		}
		if (!WriteBlock(hOutput, achBuffer, dwRead)) {
			nStatus = EXIT_WRITE_FAILED;
			break;
		}
	}

	dwError = GetLastError();
	if (dwError == ERROR_BROKEN_PIPE) {
		/* The far end closed the pipe: a normal end of input. */
		return nStatus == EXIT_READ_FAILED ? EXIT_INPUT_ENDED : nStatus;
	}
	if (hError == INVALID_HANDLE_VALUE)
		return nStatus;

	/* Both values are 32-bit; a code of 2^31 or more shows negative.
	 * The line always fits, and a report that cannot be written is
	 * the end of the run all the same. */
	(void)snprintf(achBuffer, sizeof achBuffer, szReport, (int)dwError, (int)dwRead);
	(void)WriteBlock(hError, achBuffer, (DWORD)strlen(achBuffer));
	return nStatus;
}
