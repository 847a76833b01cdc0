#!/bin/sh
# Makes the Wine prefix ready once, before the Windows tests, and leaves a
# server running for them.  The processes Wine leaves behind must not
# hold this script's output open, or the test runner would wait on them.
set -u
wine=$1
log=$WINEPREFIX.log
mkdir -p "$WINEPREFIX"
if wineserver -p 60 && "$wine" wineboot --init; then
	exit 0
fi >"$log" 2>&1 </dev/null
cat "$log"
exit 1
