#!/bin/sh
# A platform is one row of cmake/platforms.txt: added in a copy of the
# tree, the files made from the table fail their check until they are
# written again, and then everything else follows from the row alone:
# its presets, each host's plan (which scripts/test, scripts/package and
# the package check read), its packages and the README's table.  The
# plans that check_plan.sh expects, typed out as a test's answers are,
# fail until they name it.
# usage: check_platform_row.sh SOURCE WORK
set -eu
src=$1
work=$2
rm -rf "$work"
mkdir -p "$work/tree/tests"
cp -R "$src/scripts" "$src/cmake" "$src/CMakePresets.json" "$src/README.md" "$work/tree/"
cp -R "$src/tests/release" "$work/tree/tests/"
cd "$work/tree"
fail() {
	echo "platform row: $*" >&2
	exit 1
}
# Cross-built on every host of the table, this one among them.
hosts=$(sh scripts/platforms linux debarch | tr '\n' , | sed 's/,$//')
hosts="$hosts,$(dpkg --print-architecture 2>/dev/null || echo unknown)"
echo "linux-newarch  linux-newarch  newarch-linux-gnu  newarch-linux-gnu  newarch  64  12  -  qemu-newarch  newarch  $hosts  999" \
	>>cmake/platforms.txt
! sh scripts/platforms files --check 2>/dev/null || fail "the files made from the table passed their check with a row they lack"
sh scripts/platforms files
sh scripts/platforms files --check || fail "the files written from the table fail their check"
# CMake's view mode loads the presets and fails on one it does not know.
cmake --preset linux-newarch -N >/dev/null || fail "CMake has no configure preset for the row"
ctest --preset linux-newarch -N >/dev/null || fail "CTest has no test preset for the row"
[ "$(sh scripts/platforms plan amd64 12 | awk '$1 == "linux-newarch" { print $2, $3 }')" = "linux-newarch qemu-newarch" ] ||
	fail "amd64's plan does not run the row's tree under its emulator"
[ "$(sh scripts/platforms plan amd64 12 | awk '$1 == "linux-aarch64" { print $2, $3 }')" = "linux-aarch64 qemu-aarch64" ] ||
	fail "amd64's plan of another platform changed with the row"
[ "$(sh scripts/platforms plan newarch 12 | awk '$1 == "linux-newarch" { print $3 }')" = native ] ||
	fail "the row's own host does not build it natively"
[ "$(sh scripts/deps --list linux-newarch | tr '\n' ' ')" = "g++-newarch-linux-gnu musl-dev:newarch " ] ||
	fail "scripts/deps does not name the row's compiler and C library"
# shellcheck disable=SC2016 # the README's backquotes
grep -q '^| Linux newarch | `loopback-VERSION-linux-newarch.tar.gz`, `loopback_VERSION_newarch.deb` | `linux-newarch` | under `qemu-newarch` |$' \
	README.md || fail "the README's table has no line for the row"
! sh tests/release/check_plan.sh . >/dev/null 2>&1 || fail "check_plan.sh passed with a row its plans do not name"
echo "platform row: a new row's presets, plans, packages and README line follow from it"
