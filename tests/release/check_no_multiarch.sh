#!/bin/sh
# Configures and builds the program as off Debian, with a compiler that
# names no multiarch folder (-print-multiarch prints nothing): configuring
# goes on, the program is linked against the host's C library, saying so,
# and it echoes.
# usage: check_no_multiarch.sh SOURCE_DIR BUILD_DIR COMPILER
set -eu
src=$1
build=$2
compiler=$3
log=$build.log
# shellcheck source=tests/lib/texts.sh
. "$src/tests/lib/texts.sh"

fail() {
	echo "no multiarch: $*" >&2
	exit 1
}

rm -rf "$build" "$log"
mkdir -p "$build"
wrapper=$build/c++
cat >"$wrapper" <<WRAPPER
#!/bin/sh
for arg; do [ "\$arg" = -print-multiarch ] && exit 0; done
exec "$compiler" "\$@"
WRAPPER
chmod +x "$wrapper"
[ -z "$("$wrapper" -print-multiarch)" ] || fail "the wrapper names a multiarch folder"
if ! { cmake -S "$src" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$wrapper" -DLOOPBACK_BUILD_TESTING=OFF \
	-DLOOPBACK_BUILD_BENCH=OFF && cmake --build "$build" --target loopback; } >"$log" 2>&1; then
	cat "$log" >&2
	fail "configuring or building failed"
fi
grep -q '^LOOPBACK_RUNTIME:STRING=host-static$' "$build/CMakeCache.txt" || fail "not linked against the host's C library"
grep -q 'musl not found' "$log" || fail "configuring did not say that musl was not found"
echoes "$build/loopback" || fail "the program did not echo"
echo "no multiarch: the program is the host C library's, and configuring said so"
