#!/bin/sh
# Makes the release twice from this commit, in two trees of different
# names, some seconds apart and with umasks 022 and 077, and fails unless
# every file is the same; where two differ, it names each file and its
# first differing byte, and, if the two buildinfo files' package lists
# differ, that difference.  Two ways:
#   clones WORK      both here, each in a clone of its own under WORK, a
#                    folder that this check makes, or made before
#                    (scripts/test runs this);
#   systems RELEASE [COMMAND]
#                    as root, the two steps below, one after the other, so
#                    that one system with its packages at a time is on
#                    disk:
#   first RELEASE    one from a clone, made with umask 077 under
#                    build/reproducible-RELEASE/, in the fresh system of
#                    scripts/release, while the second system is made
#                    (debootstrap's part, some 200 MB, before any group's
#                    packages);
#   tests RELEASE [COMMAND]
#                    one made by COMMAND (scripts/package; scripts/test
#                    makes it too, in a system that then holds more
#                    packages than the release needs) in a fresh system of
#                    scripts/test-in, RELEASE-reproducible, from this tree;
#                    then the two are compared;
#   drop RELEASE     removes the second system where first made it and
#                    nothing has run in it (CI, when it fails between the
#                    two).
# Each system is removed by the script that made it.
# usage: check_reproducible.sh clones WORK | systems RELEASE [COMMAND] |
#   first RELEASE | tests RELEASE [COMMAND] | drop RELEASE
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)

fail() {
	echo "reproducible: $*" >&2
	exit 1
}
logged() {  # a log, then a command, whose log's end is shown if it fails
	log=$1
	shift
	"$@" >"$log" 2>&1 || { tail -n 30 "$log" >&2; return 1; }
}
# The release made in a clone of the commit: its folder and umask, then
# the command that makes it there.
in_clone() {
	dir=$1 mask=$2
	shift 2
	(umask "$mask" && git clone -q "$src" "$dir" && cd "$dir" && git checkout -q --detach "$commit" && "$@")
}
packages() {  # a buildinfo's packages, one a line, sorted
	sed -n '/^Installed-Build-Depends:/,/^[^ ]/{s/^ //p}' "$1" | sed 's/,$//' | sort
}
compare() {  # the folders of the two releases, then how they were made
	files=$(cd "$1" && ls)
	[ "$files" = "$(cd "$2" && ls)" ] || fail "the two releases hold different files"
	differ=0
	for f in $files; do
		cmp "$1/$f" "$2/$f" >&2 || differ=1
	done
	if [ "$differ" = 1 ]; then
		info=$(cd "$1" && ls ./*.buildinfo)
		packages "$1/$info" >"$work/first.packages"
		changed=$(packages "$2/$info" | comm -3 "$work/first.packages" -)
		[ -z "$changed" ] || fail "the two builds' packages differ (left: only in the first):
$changed"
		fail "the two releases differ (above: each file and its first differing byte)"
	fi
	echo "reproducible: two releases of $commit, $3, are the same, byte for byte: $(echo "$files" | wc -l) files"
}

usage="usage: check_reproducible.sh clones WORK | systems RELEASE [COMMAND] | first RELEASE | tests RELEASE [COMMAND] | drop RELEASE"
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
release=$2
# WORK is emptied and made anew: only a folder that this check made (it
# holds the mark) or none is taken.
mark=.made-by-check_reproducible
case $1:$release in
clones:*)
	[ ! -e "$release" ] && [ ! -L "$release" ] || [ -f "$release/$mark" ] ||
		fail "'$release' is not a folder this check made, so it is left as it is" ;;
*:. | *:.. | *:*[!A-Za-z0-9._-]* | *:) fail "'$release' is not a plain name for a release" ;;
esac
commit=$(git -C "$src" rev-parse HEAD)
work=$src/build/reproducible-$release
system=$release-reproducible  # the tests row's, under build/chroot/
# The second system is made while the first makes the release, and
# removed if that fails.
first() {
	LOOPBACK_CHROOT=$system sh "$src/scripts/test-in" --fresh --make "$release" &
	making=$!
	trap 'wait "$making" || :; rm -rf "$src/build/chroot/$system" "$src/build/chroot/$system.log"' EXIT
	trap 'exit 1' HUP INT TERM
	rm -rf "$work"
	mkdir -p "$work"
	logged "$work/fresh.log" in_clone "$work/fresh" 077 sh scripts/release "$release" ||
		fail "the release was not made in a fresh $release system"
	wait "$making" || fail "the second $release system was not made"
	trap - EXIT HUP INT TERM
}
tests() {  # the command that makes the release
	[ -e "$work/fresh/build/release-$release/SHA256SUMS" ] ||
		fail "no release from a fresh $release system to compare with: check_reproducible.sh first $release, first"
	LOOPBACK_CHROOT=$system sh "$src/scripts/test-in" --fresh --remove "$release" \
		sh -c "umask 022 && $1 && cp build/packages/* /out/" || fail "$1 failed in a fresh $release system"
	compare "$src/build/chroot/$system.out" "$work/fresh/build/release-$release" \
		"made by $1 and by scripts/release in two fresh $release systems"
}
case $1 in
clones)
	work=$2
	rm -rf "$work"
	mkdir -p "$work"
	touch "$work/$mark"
	logged "$work/a.log" in_clone "$work/a" 022 scripts/package || fail "the release was not made in $work/a"
	sleep 2
	second=$work/a-second-clone-at-another-path
	logged "$second.log" in_clone "$second" 077 scripts/package || fail "the release was not made in $second"
	compare "$work/a/build/packages" "$second/build/packages" "made in two clones" ;;
systems)
	first
	tests "${3:-scripts/package}" ;;
first) first ;;
tests) tests "${3:-scripts/package}" ;;
drop)
	root=$src/build/chroot/$system
	[ ! -e "$root/.made" ] || [ -e "$root/.used" ] || rm -rf "$root" "$root.log" ;;
*) echo "$usage" >&2; exit 2 ;;
esac
