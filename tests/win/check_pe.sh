#!/bin/sh
# Fails unless the program is a console executable for the expected
# machine, with ASLR and DEP, that needs no DLL but KERNEL32.dll and
# msvcrt.dll.
# usage: check_pe.sh i686|x86_64 loopback.exe   (OBJDUMP names the tool)
set -eu
arch=$1
exe=$2
dump=$("${OBJDUMP:-objdump}" -p "$exe")

fail() {
	echo "$exe: $*" >&2
	exit 1
}
expect() {
	printf '%s\n' "$dump" | grep -Eq "$1" || fail "missing: $2"
}

case $arch in
i686) expect 'file format pei-i386$' 'PE32 image for Intel 80386'
      expect '^Magic[[:space:]]+010b' 'PE32 magic' ;;
x86_64) expect 'file format pei-x86-64$' 'PE32+ image for x86-64'
      expect '^Magic[[:space:]]+020b' 'PE32+ magic' ;;
*) fail "unknown architecture $arch" ;;
esac
expect '^Subsystem[[:space:]]+00000003' 'console subsystem'
expect '^[[:space:]]+DYNAMIC_BASE$' 'ASLR (DYNAMIC_BASE)'
expect '^[[:space:]]+NX_COMPAT$' 'DEP (NX_COMPAT)'

dlls=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\n' ' ')
[ "$dlls" = "KERNEL32.dll msvcrt.dll " ] || fail "imports [$dlls], want [KERNEL32.dll msvcrt.dll ]"
echo "$exe: $arch console image, DYNAMIC_BASE and NX_COMPAT, importing $dlls"
