#!/bin/sh
# A tree configured as a newcomer would, then reconfigured for the
# sanitizers: refused while it is set for musl, and with the host's C
# library a dynamic program that works, whatever else the cache holds.
# usage: check_reconfigure.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
log=$build.log
# shellcheck source=tests/lib/texts.sh
. "$src/tests/lib/texts.sh"
want=$(printf '%bhi' "$banner" | od -An -tx1)

fail() {
	echo "reconfigure: $*" >&2
	exit 1
}
configure() {
	cmake -S "$src" -B "$build" -DLOOPBACK_BUILD_TESTING=OFF -DLOOPBACK_BUILD_BENCH=OFF "$@" >"$log" 2>&1
}

rm -rf "$build" "$log" "$build.out"
configure -G Ninja -DLOOPBACK_STATIC=ON || { cat "$log" >&2; fail "the first configuration failed"; }
if grep -q '^LOOPBACK_LIBC:STRING=musl$' "$build/CMakeCache.txt"; then
	configure -DLOOPBACK_SANITIZE=ON && fail "sanitizers over musl were accepted"
	grep -q 'LOOPBACK_LIBC=host' "$log" || { cat "$log" >&2; fail "no clear message"; }
fi
configure -DLOOPBACK_SANITIZE=ON -DLOOPBACK_LIBC=host || { cat "$log" >&2; fail "host libc with sanitizers refused"; }
cmake --build "$build" --target loopback >"$log" 2>&1 || { cat "$log" >&2; fail "build failed"; }
program=$build/loopback
readelf -lW "$program" | grep -q 'Requesting program interpreter' || fail "the sanitizer build is not dynamic"
# The program's own status, not a pipeline's: its output goes to a file.
printf hi | ASAN_OPTIONS=detect_leaks=0 "$program" >"$build.out" 2>"$log" || fail "status $?: $(cat "$log")"
got=$(od -An -tx1 <"$build.out")
[ "$got" = "$want" ] || fail "wrote [$got]"
echo "reconfigure: sanitizers refused over musl; with the host's C library a working dynamic program"
