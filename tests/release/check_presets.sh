#!/bin/sh
# A tree the presets configure that holds no test must fail its test
# preset: a CTest run that finds nothing proves nothing.
# usage: check_presets.sh SOURCE_DIR WORK_DIR
set -eu
src=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cp "$src/CMakePresets.json" "$work/"
printf 'cmake_minimum_required(VERSION 3.21)\nproject(empty NONE)\nenable_testing()\n' >"$work/CMakeLists.txt"
cd "$work"
cmake --preset native >/dev/null
if ctest --preset native >ctest.log 2>&1; then
	echo "presets: ctest passed a tree with no tests" >&2
	exit 1
fi
grep -q "No tests were found" ctest.log || { cat ctest.log >&2; exit 1; }
echo "presets: a tree with no tests fails ctest"
