/*
 * The few Win32 kernel calls the program uses, with their Win32 meaning,
 * provided over POSIX by win32.cpp.  Only what the program needs is here.
 */
#ifndef LOOPBACK_UNIX_WINDOWS_H
#define LOOPBACK_UNIX_WINDOWS_H

#include <stdint.h>

typedef int32_t BOOL;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef DWORD *LPDWORD;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef void *HANDLE;
typedef struct Overlapped OVERLAPPED, *LPOVERLAPPED; /* never used: no overlapped I/O */

#define TRUE  1
#define FALSE 0

#define STD_INPUT_HANDLE     ((DWORD)-10)
#define STD_OUTPUT_HANDLE    ((DWORD)-11)
#define STD_ERROR_HANDLE     ((DWORD)-12)
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

#define FILE_TYPE_UNKNOWN 0x0000
#define FILE_TYPE_DISK    0x0001
#define FILE_TYPE_CHAR    0x0002
#define FILE_TYPE_PIPE    0x0003

#define PIPE_TYPE_MESSAGE 0x00000004

#define ERROR_INVALID_FUNCTION  1
#define ERROR_ACCESS_DENIED     5
#define ERROR_INVALID_HANDLE    6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_WRITE_FAULT       29
#define ERROR_NETNAME_DELETED   64
#define ERROR_INVALID_PARAMETER 87
#define ERROR_BROKEN_PIPE       109
#define ERROR_DISK_FULL         112
#define ERROR_FILE_TOO_LARGE    223
#define ERROR_MORE_DATA         234
#define ERROR_IO_DEVICE         1117
/* Set in codes that have no Win32 counterpart: 0x20000000 | errno. */
#define APPLICATION_ERROR_MASK 0x20000000

HANDLE GetStdHandle(DWORD nStdHandle);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
	      LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
	       LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
DWORD GetFileType(HANDLE hFile);
BOOL GetNamedPipeInfo(HANDLE hNamedPipe, LPDWORD lpFlags, LPDWORD lpOutBufferSize,
		      LPDWORD lpInBufferSize, LPDWORD lpMaxInstances);
DWORD GetLastError(void);
void Sleep(DWORD dwMilliseconds);
[[noreturn]] void ExitProcess(UINT uExitCode);

#endif
