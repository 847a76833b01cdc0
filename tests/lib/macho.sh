#!/bin/sh
# Reads a 64-bit Mach-O file itself: a line per fact, "cpu N" (its
# cputype), "type N" (filetype), "flags N", then "dylib NAME" for each
# library it loads (LC_LOAD_DYLIB and its weak, re-exported, lazy and
# upward kinds).  Numbers are decimal.  Exits 2 for a file that is no
# little-endian 64-bit Mach-O file.
# usage: macho.sh FILE
set -u
[ $# = 1 ] || { echo "usage: macho.sh FILE" >&2; exit 2; }
[ -r "$1" ] || { echo "macho.sh: cannot read $1" >&2; exit 2; }
BYTES_FILE=$1 exec awk "$(cat "$(dirname "$0")/bytes.awk")"'
BEGIN {
	if (!load(0, 32) || u(0, 4) != 4277009103) exit 2  # MH_MAGIC_64
	print "cpu", u(4, 4)
	print "type", u(12, 4)
	print "flags", u(24, 4)
	ncmds = u(16, 4)
	if (!load(32, u(20, 4))) exit 2
	c = 32
	for (i = 0; i < ncmds; i++) {
		if (u(c + 4, 4) < 8) exit 2
		k = u(c, 4)
		if (k == 12 || k == 32 || k == 2147483672 || k == 2147483679 || k == 2147483683)
			print "dylib", str(c + u(c + 8, 4))
		c += u(c + 4, 4)
	}
}'
