#!/bin/sh
# Builds the release twice from two clones of this commit, in folders of
# different names, some seconds apart and with umasks 022 and 077, and
# fails unless both give the same packages, byte for byte; where two
# differ, it names the file and the first byte that differs.
# usage: check_reproducible.sh WORK_DIR
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
commit=$(git -C "$src" rev-parse HEAD)
rm -rf "$work"
mkdir -p "$work"

fail() {
	echo "reproducible: $*" >&2
	exit 1
}
release() {  # folder, umask
	(
		umask "$2"
		git clone -q "$src" "$1" && git -C "$1" checkout -q --detach "$commit" && "$1/scripts/package"
	) >"$1.log" 2>&1 || { cat "$1.log" >&2; fail "the release did not build in $1"; }
}

first=$work/a
second=$work/a-second-clone-at-another-path
release "$first" 022
sleep 2
release "$second" 077

files=$(cd "$first/build/packages" && ls)
[ "$files" = "$(cd "$second/build/packages" && ls)" ] || fail "the two releases hold different files"
differ=0
for f in $files; do
	cmp "$first/build/packages/$f" "$second/build/packages/$f" >&2 || differ=1
done
[ "$differ" = 0 ] || fail "the two releases differ (above: each file and its first differing byte)"
echo "reproducible: two releases of $commit are the same, byte for byte: $(echo "$files" | wc -l) files"
