#!/bin/sh
# The scripts that delete what they made under build/ take names from
# outside (a release, a system's name): each that is no plain name, or a
# command line that makes no sense, is refused with its status before
# anything is deleted.  Run in a copy of the scripts, beside a build/
# holding files of its own, which must all be there after.
# usage: check_names.sh SOURCE WORK
set -eu
src=$1
work=$2
rm -rf "$work"
mkdir -p "$work/tree/tests" "$work/tree/build/chroot"
cp -R "$src/scripts" "$src/cmake" "$work/tree/"
cp -R "$src/tests/release" "$work/tree/tests/"
cd "$work/tree"
touch build/keep build/chroot/keep build/chroot/keep.out
status=0
# status wanted, LOOPBACK_CHROOT (- for none), then the command
while read -r want chroot command; do
	if [ "$chroot" = - ]; then unset LOOPBACK_CHROOT; else export LOOPBACK_CHROOT="$chroot"; fi
	got=0
	sh -c "$command" >"$work/out" 2>&1 </dev/null || got=$?
	if [ "$got" != "$want" ]; then
		printf 'names: [LOOPBACK_CHROOT=%s %s] ended %s, not %s:\n%s\n' "$chroot" "$command" "$got" "$want" \
			"$(cat "$work/out")" >&2
		status=1
	fi
	for f in build/keep build/chroot/keep build/chroot/keep.out; do
		[ -e "$f" ] || { echo "names: [LOOPBACK_CHROOT=$chroot $command] deleted $f" >&2; exit 1; }
	done
done <<'EOF_CASES'
2 ..       sh scripts/test-in trixie true
2 .        sh scripts/test-in trixie true
2 ../keep  sh scripts/test-in --remove trixie true
2 a/b      sh scripts/test-in --fresh --make trixie
2 -        sh scripts/test-in --make --remove trixie
2 -        sh scripts/test-in --make trixie true
2 -        sh scripts/test-in
2 -        sh scripts/test-in ../chroot
1 -        sh scripts/test-in trixie:../..
2 -        sh scripts/release ../..
1 -        sh tests/release/check_reproducible.sh first ..
1 -        sh tests/release/check_reproducible.sh systems ../build
1 -        sh tests/release/check_reproducible.sh tests ''
1 -        sh tests/release/check_reproducible.sh drop ../..
2 -        sh tests/release/check_reproducible.sh first
1 -        sh tests/release/check_reproducible.sh clones build
1 -        sh tests/release/check_reproducible.sh clones build/keep
1 -        sh tests/release/check_reproducible.sh clones build/chroot/..
EOF_CASES
[ "$status" = 0 ] || exit 1
echo "names: every name that is not plain was refused, and nothing was deleted"
