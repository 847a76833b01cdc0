#!/bin/sh
# Fails unless the program built for a system that nothing here runs is
# that system's executable, from its headers: a Mach-O PIE for the
# processor that loads only libSystem (macOS); an ELF PIE for the row's
# machine whose note names its system and that needs only that system's
# C library (FreeBSD's libc.so.7; NetBSD's libc.so.12, and libpthread.so.1
# that zig links every NetBSD program to); a PE console image (Windows).
# With --test, for the test programs and the benchmark: whether the file
# is position-independent is not looked at, and on the BSDs it may need
# the system's maths and threads libraries besides (GoogleTest's threads).
# usage: check_built.sh [--test] PLATFORM FILE   (a row of cmake/platforms.txt)
set -eu
test=
what=PIE
if [ "$1" = --test ]; then
	test=$1
	what=executable
	shift
fi
platform=$1
exe=$2
here=$(dirname "$0")
fail() {
	echo "$exe: $*" >&2
	exit 1
}
row=$(sh "$here/../../scripts/platforms" all platform triple machine | awk -v p="$platform" '$1 == p')
[ -n "$row" ] || fail "no platform $platform"
# shellcheck disable=SC2086 # the row's words, split on purpose
set -- $row
arch=${2%%-*}
machine=$3
case $platform in
macos-*)
	facts=$(sh "$here/../lib/macho.sh" "$exe") || fail "not a 64-bit Mach-O file"
	fact() { printf '%s\n' "$facts" | awk -v k="$1" '$1 == k { $1 = ""; sub(/^ /, ""); print }'; }
	case $arch in
	x86_64) cpu=16777223 ;;  # CPU_TYPE_X86_64
	aarch64) cpu=16777228 ;;  # CPU_TYPE_ARM64
	*) fail "no Mach-O processor for $arch" ;;
	esac
	[ "$(fact cpu)" = "$cpu" ] || fail "cputype $(fact cpu), not $cpu ($arch)"
	[ "$(fact type)" = 2 ] || fail "filetype $(fact type), not an executable (MH_EXECUTE)"
	[ -n "$test" ] || [ $(($(fact flags) & 2097152)) != 0 ] || fail "not position-independent (MH_PIE)"
	dylibs=$(fact dylib | tr '\n' ' ')
	[ "$dylibs" = "/usr/lib/libSystem.B.dylib " ] || fail "loads [$dylibs], want libSystem alone"
	echo "$exe: Mach-O $what for $arch, loading $dylibs" ;;
freebsd-* | netbsd-*)
	elf() { sh "$here/../lib/elf.sh" "$@"; }
	case $platform in
	freebsd-*) owner=FreeBSD libs='libc.so.7 ' more='libm.so.5 libthr.so.3' ;;
	*) owner=NetBSD libs='libc.so.12 libpthread.so.1 ' more='libm.so.0' ;;
	esac
	[ "$(elf field "$exe" 18 2)" = "$machine" ] || fail "e_machine $(elf field "$exe" 18 2), not $machine"
	[ -n "$test" ] || [ "$(elf field "$exe" 16 2)" = 3 ] || fail "not position-independent (PIE): e_type is not ET_DYN"
	elf notes "$exe" | grep -qx "$owner 1" || fail "no $owner note of the system it is for"
	needed=$(elf needed "$exe" | LC_ALL=C sort | tr '\n' ' ')
	if [ -z "$test" ]; then
		[ "$needed" = "$libs" ] || fail "needs [$needed], want [$libs]"
	else
		for lib in $libs; do
			case " $needed" in *" $lib "*) ;; *) fail "needs [$needed], not $lib" ;; esac
		done
		for lib in $needed; do
			case " $libs$more " in *" $lib "*) ;; *) fail "needs $lib, none of [$libs$more]" ;; esac
		done
	fi
	echo "$exe: $owner ELF $what, machine $machine, needing $needed" ;;
windows-*) exec sh "$here/../win/check_pe.sh" ${test:+--test} "$arch" "$exe" ;;
*) fail "no check for $platform" ;;
esac
