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

int main(int argc, char **argv, char **envp)
{
	char achBuffer[4096];
	HANDLE hOutput, hInput, hError;
	DWORD dwRead = 0;
	DWORD dwWritten;
	DWORD dwError;
	int nStatus;

	(void)argc;
	(void)argv;
	(void)envp;

	hOutput = GetStdHandle(STD_OUTPUT_HANDLE);
	hInput = GetStdHandle(STD_INPUT_HANDLE);
	hError = GetStdHandle(STD_ERROR_HANDLE);
	if (hOutput == INVALID_HANDLE_VALUE || hInput == INVALID_HANDLE_VALUE)
		ExitProcess(EXIT_NO_HANDLE);

	memcpy(achBuffer, szBanner, sizeof szBanner);
	if (!WriteFile(hOutput, achBuffer, (DWORD)strlen(achBuffer), &dwWritten, NULL))
		ExitProcess(EXIT_NO_BANNER);

	for (;;) {
		if (!ReadFile(hInput, achBuffer, sizeof achBuffer, &dwRead, NULL)) {
			nStatus = EXIT_READ_FAILED;
			break;
		}
		if (dwRead == 0) {
			nStatus = EXIT_INPUT_ENDED;
			break;
		}
		if (!WriteFile(hOutput, achBuffer, dwRead, &dwWritten, NULL)) {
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
	(void)WriteFile(hError, achBuffer, (DWORD)strlen(achBuffer), &dwWritten, NULL);
	return nStatus;
}
