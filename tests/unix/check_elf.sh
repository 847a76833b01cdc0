#!/bin/sh
# Fails unless the native program is hardened: a position-independent
# executable with full RELRO, a stack that is not executable and the
# stack protector in main; with the host's C library, fortified calls.
# The musl program must also be a static PIE that cannot read its
# environment.
# usage: check_elf.sh loopback musl|host   (OBJDUMP and READELF name the toolchain's tools)
set -eu
readelf=${READELF:-readelf}
exe=$1
libc=$2

fail() {
	echo "$exe: $*" >&2
	exit 1
}

"$readelf" -h "$exe" | grep -Eq 'Type:[[:space:]]+DYN' || fail "not position-independent (PIE)"
segments=$("$readelf" -lW "$exe")
printf '%s\n' "$segments" | grep -q 'GNU_RELRO' || fail "no RELRO segment"
stack=$(printf '%s\n' "$segments" | grep 'GNU_STACK') || fail "no GNU_STACK header"
case $stack in *RWE*) fail "executable stack" ;; esac
dynamic=$("$readelf" -dW "$exe")
printf '%s\n' "$dynamic" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' ||
	fail "RELRO is partial: not bound now"
# The C library has the guard's symbols either way: look for the canary
# check in the program's own main, with the toolchain's objdump (GNU's
# or LLVM's, which name the option otherwise).
objdump=${OBJDUMP:-objdump}
main=$("$objdump" -d --no-show-raw-insn --disassemble=main "$exe" 2>/dev/null) ||
	main=$("$objdump" -d --no-show-raw-insn --disassemble-symbols=main "$exe")
printf '%s\n' "$main" | grep -q '__stack_chk_fail' || fail "main has no stack protector"
symbols=$("$readelf" -sW "$exe")
case $libc in
musl)
	sh "$(dirname "$0")/../lib/elf.sh" static "$exe" || fail "has a program interpreter: not static"
	printf '%s\n' "$dynamic" | grep -q '(NEEDED)' && fail "needs a shared library: not static"
	printf '%s\n' "$symbols" | grep -Eq ' (getenv|secure_getenv|malloc)$' &&
		fail "links getenv or malloc"
	echo "$exe: static PIE, full RELRO, non-executable stack, stack protector, no getenv or malloc" ;;
host)
	printf '%s\n' "$symbols" | grep -q '__snprintf_chk' || fail "not fortified (_FORTIFY_SOURCE)"
	echo "$exe: PIE, full RELRO, non-executable stack, fortified, stack protector" ;;
*) fail "unknown C library $libc" ;;
esac
