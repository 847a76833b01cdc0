#!/bin/sh
# Makes the release twice from two clones of the commit, in different
# folders, with different umasks and at different times, each in a Debian
# system of its own made afresh the same way (scripts/release), and fails
# unless every file is the same; where the two systems' packages differ, it
# names the difference, from the two buildinfo files.  As root.
# usage: check_release_env.sh [RELEASE]
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
release=${1:-trixie}
work=$src/build/release-env

fail() {
	echo "release environment: $*" >&2
	exit 1
}
make_in() {  # the clone's name, its umask
	dir=$work/$1
	rm -rf "$dir"
	(umask "$2" && git clone -q "$src" "$dir" && cd "$dir" && sh scripts/release "$release") >"$dir.log" 2>&1 ||
		{ tail -n 30 "$dir.log" >&2; fail "the release was not made in $1"; }
}
packages() {  # buildinfo: its installed packages, one a line
	sed -n '/^Installed-Build-Depends:/,/^[^ ]/{s/^ //p}' "$1" | sed 's/,$//'
}

mkdir -p "$work"
make_in a 022
make_in clone-b 077
a=$work/a/build/release-$release
b=$work/clone-b/build/release-$release
files=$(cd "$a" && ls)
[ "$files" = "$(cd "$b" && ls)" ] || fail "the two releases hold different files"
differ=0
for f in $files; do
	cmp "$a/$f" "$b/$f" >&2 || differ=1
done
if [ "$differ" = 1 ]; then
	info=$(cd "$a" && ls ./*.buildinfo)
	changed=$(packages "$a/$info" | sort >"$work/a.packages" && packages "$b/$info" | sort | comm -3 "$work/a.packages" -)
	[ -z "$changed" ] || fail "the two systems' packages differ (left: only in the first):
$changed"
	fail "the two releases differ (above: each file and its first differing byte), from the same packages"
fi
echo "release environment: two releases made in two fresh $release systems are the same: $(echo "$files" | wc -l) files"
