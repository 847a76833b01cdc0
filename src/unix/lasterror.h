/* The layer's last-error code, and how a POSIX errno becomes one. */
#ifndef LOOPBACK_UNIX_LASTERROR_H
#define LOOPBACK_UNIX_LASTERROR_H

#include "windows.h"

DWORD Win32ErrorFromErrno(int nErrno);

#endif
