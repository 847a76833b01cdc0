#!/bin/sh
# Fails unless the native program is hardened: a position-independent
# executable with full RELRO, a stack that is not executable and the
# stack protector in main; with the host's C library, fortified calls.
# The musl program must also be a static PIE that cannot read its
# environment.
# usage: check_elf.sh loopback musl|host OBJECT...   (the objects it is linked from)
set -eu
exe=$1
libc=$2
shift 2
elf() {  # what, file: the ELF reader's lines
	sh "$(dirname "$0")/../lib/elf.sh" "$@"
}

fail() {
	echo "$exe: $*" >&2
	exit 1
}

[ "$(elf field "$exe" 16 2)" = 3 ] || fail "not position-independent (PIE): e_type is not ET_DYN"
segments=$(elf segments "$exe")
printf '%s\n' "$segments" | grep -q '^1685382482 ' || fail "no RELRO segment (PT_GNU_RELRO)"
stack=$(printf '%s\n' "$segments" | awk '$1 == 1685382481 { print $2 }')  # PT_GNU_STACK
[ -n "$stack" ] || fail "no GNU_STACK header"
[ $((stack & 1)) = 0 ] || fail "executable stack"
dynamic=$(elf dynamic "$exe")
# DT_FLAGS with DF_BIND_NOW, or DT_FLAGS_1 with DF_1_NOW
printf '%s\n' "$dynamic" | awk '($1 == 30 && int($2 / 8) % 2) || ($1 == 1879048187 && $2 % 2) { now = 1 }
	END { exit !now }' || fail "RELRO is partial: not bound now"
# The C library has the guard's symbols either way: it is the routine's
# own code that must call it.
guarded=
for object; do
	symbols=$(elf symbols "$object")
	printf '%s\n' "$symbols" | grep -qx 'main D' || continue
	printf '%s\n' "$symbols" | grep -Eqx '__stack_chk_fail(_local)? U' && guarded=$object
done
[ -n "$guarded" ] || fail "main's object calls no stack protector"
symbols=$(elf symbols "$exe")
case $libc in
musl)
	elf static "$exe" || fail "has a program interpreter: not static"
	printf '%s\n' "$dynamic" | grep -q '^1 ' && fail "needs a shared library (DT_NEEDED): not static"
	printf '%s\n' "$symbols" | grep -Eq '^(getenv|secure_getenv|malloc) ' &&
		fail "links getenv or malloc"
	echo "$exe: static PIE, full RELRO, non-executable stack, stack protector, no getenv or malloc" ;;
host)
	printf '%s\n' "$symbols" | grep -q '^__snprintf_chk' || fail "not fortified (_FORTIFY_SOURCE)"
	echo "$exe: PIE, full RELRO, non-executable stack, fortified, stack protector" ;;
*) fail "unknown C library $libc" ;;
esac
