#!/bin/sh
# A tree configured as a newcomer would, then reconfigured for the
# sanitizers and back: each time the one runtime choice makes the program
# it names, which echoes, whatever the cache held before.
# usage: check_reconfigure.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
log=$build.log
lib=$src/tests/lib
# shellcheck source=tests/lib/texts.sh
. "$lib/texts.sh"

fail() {
	echo "reconfigure: $*" >&2
	exit 1
}
export ASAN_OPTIONS=detect_leaks=0
build() {  # cmake options: configures, builds and runs the program
	if ! { cmake -S "$src" -B "$build" -DLOOPBACK_BUILD_TESTING=OFF -DLOOPBACK_BUILD_BENCH=OFF "$@" &&
		cmake --build "$build" --target loopback; } >"$log" 2>&1; then
		cat "$log" >&2
		fail "$* failed"
	fi
	echoes "$build/loopback" || fail "$*: the program did not echo"
}
dynamic() {
	! sh "$lib/elf.sh" static "$build/loopback"
}

rm -rf "$build" "$log"
build -G Ninja
first=$(sed -n 's/^LOOPBACK_RUNTIME:STRING=//p' "$build/CMakeCache.txt")
[ "$first" = musl ] || [ "$first" = host-static ] || fail "a first configuration chose $first"
! dynamic || fail "$first gave a dynamic program"
build -DLOOPBACK_RUNTIME=sanitize
dynamic || fail "the sanitizer build is not dynamic"
sh "$lib/elf.sh" symbols "$build/loopback" | grep -q "^__asan_init " || fail "the sanitizer build has no AddressSanitizer"
build -DLOOPBACK_RUNTIME="$first"
! dynamic || fail "back to $first, the program is still dynamic"
echo "reconfigure: $first, sanitize and $first again, each the program it names"
