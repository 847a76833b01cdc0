#!/bin/sh
# Fails unless the program is a console executable for the expected
# machine, with ASLR and DEP, that needs no DLL but KERNEL32.dll and the
# system's C library: msvcrt.dll, or on ARM64, which zig's mingw-w64
# builds against the Universal CRT, its api-ms-win-crt-*.dll sets.  It
# reads the PE headers and the import table itself.  With --test, for a
# test program: ASLR and DEP are not looked at, and it may import
# WS2_32.dll besides.
# usage: check_pe.sh [--test] i686|x86_64|aarch64 loopback.exe
set -eu
test=
if [ "$1" = --test ]; then
	test=$1
	shift
fi
arch=$1
exe=$2

fail() {
	echo "$exe: $*" >&2
	exit 1
}

# A line per fact: machine, magic, subsystem and DLL characteristics,
# then each imported DLL's name.
facts=$(BYTES_FILE=$exe awk "$(cat "$(dirname "$0")/../lib/bytes.awk")"'
function rva(r,    i, s, va) {  # the file offset of a relative virtual address
	for (i = 0; i < nsect; i++) {
		s = sect + 40 * i
		va = u(s + 12, 4)  # VirtualAddress; then SizeOfRawData and PointerToRawData
		if (r >= va && r < va + u(s + 16, 4)) return r - va + u(s + 20, 4)
	}
	return -1
}
BEGIN {
	if (!load(0, 64) || b[0] != 77 || b[1] != 90) exit 2  # MZ
	pe = u(60, 4)
	if (!load(pe, 24) || u(pe, 4) != 17744) exit 2  # PE\0\0
	nsect = u(pe + 6, 2)
	opt = pe + 24
	if (!load(opt, u(pe + 20, 2)) || !load(sect = opt + u(pe + 20, 2), 40 * nsect)) exit 2
	magic = u(opt, 2)
	print "machine", u(pe + 4, 2)
	print "magic", magic
	print "subsystem", u(opt + 68, 2)
	print "dll", u(opt + 70, 2)
	imports = rva(u(opt + (magic == 523 ? 120 : 104), 4))  # data directory 1
	for (d = imports; d >= 0 && load(d, 20) && u(d + 12, 4) != 0; d += 20) {
		name = rva(u(d + 12, 4))
		if (name < 0) exit 2
		load(name, 256)  # a name near the end of the file is shorter
		print "import", str(name)
	}
}') || fail "not a PE image"
fact() {
	printf '%s\n' "$facts" | awk -v k="$1" '$1 == k { print $2 }'
}

case $arch in
i686) machine=332 magic=267 ;;  # IMAGE_FILE_MACHINE_I386, PE32
x86_64) machine=34404 magic=523 ;;  # IMAGE_FILE_MACHINE_AMD64, PE32+
aarch64) machine=43620 magic=523 ;;  # IMAGE_FILE_MACHINE_ARM64, PE32+
*) fail "unknown architecture $arch" ;;
esac
[ "$(fact machine)" = "$machine" ] || fail "machine $(fact machine), not $machine ($arch)"
[ "$(fact magic)" = "$magic" ] || fail "optional header magic $(fact magic), not $magic"
[ "$(fact subsystem)" = 3 ] || fail "subsystem $(fact subsystem), not the console's (3)"
dll=$(fact dll)
[ -n "$test" ] || [ $((dll & 64)) != 0 ] || fail "no ASLR (DYNAMIC_BASE)"
[ -n "$test" ] || [ $((dll & 256)) != 0 ] || fail "no DEP (NX_COMPAT)"
dlls=$(fact import | LC_ALL=C sort -u | tr '\n' ' ')
case $arch in
aarch64) crt='api-ms-win-crt-[a-z]*-l1-1-0\.dll' ;;
*) crt='msvcrt\.dll' ;;
esac
sockets=
[ -z "$test" ] || sockets='(WS2_32\.dll )?'
printf '%s\n' "$dlls" | grep -Eqx "KERNEL32\.dll $sockets($crt )+" || fail "imports [$dlls], want KERNEL32.dll and $crt"
hardening=", DYNAMIC_BASE and NX_COMPAT"
[ -z "$test" ] || hardening=
echo "$exe: $arch console image$hardening, importing $dlls"
