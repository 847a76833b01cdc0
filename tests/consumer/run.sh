#!/bin/sh
# Builds the consumer project one way and runs its test.  Fails if any of
# loopback's own tests or install rules reached it.
# usage: run.sh BUILD_DIR subdirectory|fetchcontent|package [cmake options...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$1
how=$2
shift 2

fail() {
	echo "consumer ($how): $*" >&2
	exit 1
}
quiet() {  # runs a step, showing its output only if it fails
	"$@" >"$build.log" 2>&1 || { cat "$build.log" >&2; fail "failed: $*"; }
}

rm -rf "$build" "$build.log"
quiet cmake -S "$here" -B "$build" -G Ninja -DHOW="$how" "$@"
sed -n 's/^-- found loopback/found loopback/p' "$build.log"
quiet cmake --build "$build"
quiet cmake --install "$build" --prefix "$build/prefix"
[ ! -e "$build/prefix" ] || fail "loopback's install rules reached the consumer: $(find "$build/prefix" -type f)"
ctest --test-dir "$build" --output-on-failure --output-junit "$build/junit.xml"
# Only the consumer's own test: none of loopback's came with it.
tests=$(tr '<' '\n' <"$build/junit.xml" | sed -n 's/^testcase name="\([^"]*\)".*/\1/p')
[ "$tests" = consumer_echo ] || fail "tests in the consumer's tree: $tests"
