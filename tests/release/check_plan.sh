#!/bin/sh
# What each Debian host builds and runs, by scripts/platforms plan, for
# every host architecture of Debian 12 and 13, and amd64 on unstable
# (whose Debian has no armel): the native tree, the other
# platforms as they are (as-is), under their emulator, or skipped (skip:
# the host cannot; lacking: the release has no packages for it).  Then,
# as root, scripts/test's own plan, which also asks which packages are
# there: an unprivileged user gets the same trees and skips.  A part that
# cannot be checked here (scripts/test's plan fails, as where packages
# are missing; not root; a source that nobody may read) is said, and the
# check ends with 77, which CTest counts as skipped.
# usage: check_plan.sh SOURCE
set -eu
src=$1
status=0
unchecked=0
while read -r host release want; do
	got=$(sh "$src/scripts/platforms" plan "$host" "$release" |
		awk '{ sub(/^(linux|windows)-/, "", $1); printf "%s%s=%s", (NR > 1 ? " " : ""), $1, $3 }')
	if [ "$got" != "$want" ]; then
		printf 'plan of %s on Debian %s:\n  want %s\n  got  %s\n' "$host" "$release" "$want" "$got" >&2
		status=1
	fi
done <<'EOF_PLANS'
amd64   12 x86_64=native i386=as-is aarch64=qemu-aarch64 armhf=qemu-arm armel=qemu-arm ppc64el=qemu-ppc64le s390x=qemu-s390x mips64el=qemu-mips64el mipsel=qemu-mipsel riscv64=lacking loong64=lacking x86=wine x64=wine macos-x86_64=link-only macos-aarch64=link-only freebsd-x86_64=link-only freebsd-aarch64=link-only netbsd-x86_64=link-only arm64=link-only
i386    12 x86_64=qemu-x86_64 i386=native aarch64=qemu-aarch64 armhf=skip armel=skip ppc64el=qemu-ppc64le s390x=qemu-s390x mips64el=qemu-mips64el mipsel=qemu-mipsel riscv64=lacking loong64=lacking x86=wine x64=skip macos-x86_64=skip macos-aarch64=skip freebsd-x86_64=skip freebsd-aarch64=skip netbsd-x86_64=skip arm64=skip
arm64   12 x86_64=qemu-x86_64 i386=qemu-i386 aarch64=native armhf=qemu-arm armel=qemu-arm ppc64el=qemu-ppc64le s390x=qemu-s390x mips64el=qemu-mips64el mipsel=qemu-mipsel riscv64=lacking loong64=lacking x86=skip x64=skip macos-x86_64=link-only macos-aarch64=link-only freebsd-x86_64=link-only freebsd-aarch64=link-only netbsd-x86_64=link-only arm64=link-only
armhf   12 x86_64=skip i386=skip aarch64=skip armhf=native armel=skip ppc64el=skip s390x=skip mips64el=skip mipsel=skip riscv64=lacking loong64=lacking x86=skip x64=skip macos-x86_64=skip macos-aarch64=skip freebsd-x86_64=skip freebsd-aarch64=skip netbsd-x86_64=skip arm64=skip
armel   12 x86_64=skip i386=skip aarch64=skip armhf=skip armel=native ppc64el=skip s390x=skip mips64el=skip mipsel=skip riscv64=lacking loong64=lacking x86=skip x64=skip macos-x86_64=skip macos-aarch64=skip freebsd-x86_64=skip freebsd-aarch64=skip netbsd-x86_64=skip arm64=skip
ppc64el 12 x86_64=qemu-x86_64 i386=qemu-i386 aarch64=qemu-aarch64 armhf=qemu-arm armel=qemu-arm ppc64el=native s390x=qemu-s390x mips64el=qemu-mips64el mipsel=qemu-mipsel riscv64=lacking loong64=lacking x86=skip x64=skip macos-x86_64=skip macos-aarch64=skip freebsd-x86_64=skip freebsd-aarch64=skip netbsd-x86_64=skip arm64=skip
s390x   12 x86_64=skip i386=skip aarch64=skip armhf=skip armel=skip ppc64el=skip s390x=native mips64el=skip mipsel=skip riscv64=lacking loong64=lacking x86=skip x64=skip macos-x86_64=skip macos-aarch64=skip freebsd-x86_64=skip freebsd-aarch64=skip netbsd-x86_64=skip arm64=skip
amd64   13 x86_64=native i386=as-is aarch64=qemu-aarch64 armhf=qemu-arm armel=qemu-arm ppc64el=qemu-ppc64le s390x=qemu-s390x mips64el=lacking mipsel=lacking riscv64=qemu-riscv64 loong64=qemu-loongarch64 x86=wine x64=wine macos-x86_64=link-only macos-aarch64=link-only freebsd-x86_64=link-only freebsd-aarch64=link-only netbsd-x86_64=link-only arm64=link-only
i386    13 x86_64=skip i386=native aarch64=skip armhf=skip armel=skip ppc64el=skip s390x=skip mips64el=lacking mipsel=lacking riscv64=skip loong64=skip x86=wine x64=skip macos-x86_64=skip macos-aarch64=skip freebsd-x86_64=skip freebsd-aarch64=skip netbsd-x86_64=skip arm64=skip
arm64   13 x86_64=qemu-x86_64 i386=qemu-i386 aarch64=native armhf=qemu-arm armel=qemu-arm ppc64el=qemu-ppc64le s390x=qemu-s390x mips64el=lacking mipsel=lacking riscv64=qemu-riscv64 loong64=qemu-loongarch64 x86=skip x64=skip macos-x86_64=link-only macos-aarch64=link-only freebsd-x86_64=link-only freebsd-aarch64=link-only netbsd-x86_64=link-only arm64=link-only
armhf   13 x86_64=skip i386=skip aarch64=skip armhf=native armel=skip ppc64el=skip s390x=skip mips64el=lacking mipsel=lacking riscv64=skip loong64=skip x86=skip x64=skip macos-x86_64=skip macos-aarch64=skip freebsd-x86_64=skip freebsd-aarch64=skip netbsd-x86_64=skip arm64=skip
armel   13 x86_64=skip i386=skip aarch64=skip armhf=skip armel=native ppc64el=skip s390x=skip mips64el=lacking mipsel=lacking riscv64=skip loong64=skip x86=skip x64=skip macos-x86_64=skip macos-aarch64=skip freebsd-x86_64=skip freebsd-aarch64=skip netbsd-x86_64=skip arm64=skip
ppc64el 13 x86_64=qemu-x86_64 i386=qemu-i386 aarch64=qemu-aarch64 armhf=qemu-arm armel=qemu-arm ppc64el=native s390x=qemu-s390x mips64el=lacking mipsel=lacking riscv64=qemu-riscv64 loong64=skip x86=skip x64=skip macos-x86_64=skip macos-aarch64=skip freebsd-x86_64=skip freebsd-aarch64=skip netbsd-x86_64=skip arm64=skip
s390x   13 x86_64=qemu-x86_64 i386=qemu-i386 aarch64=qemu-aarch64 armhf=qemu-arm armel=skip ppc64el=qemu-ppc64le s390x=native mips64el=lacking mipsel=lacking riscv64=qemu-riscv64 loong64=skip x86=skip x64=skip macos-x86_64=skip macos-aarch64=skip freebsd-x86_64=skip freebsd-aarch64=skip netbsd-x86_64=skip arm64=skip
riscv64 13 x86_64=skip i386=skip aarch64=skip armhf=skip armel=skip ppc64el=skip s390x=skip mips64el=lacking mipsel=lacking riscv64=native loong64=skip x86=skip x64=skip macos-x86_64=skip macos-aarch64=skip freebsd-x86_64=skip freebsd-aarch64=skip netbsd-x86_64=skip arm64=skip
amd64   sid x86_64=native i386=as-is aarch64=qemu-aarch64 armhf=qemu-arm armel=lacking ppc64el=qemu-ppc64le s390x=qemu-s390x mips64el=lacking mipsel=lacking riscv64=qemu-riscv64 loong64=qemu-loongarch64 x86=wine x64=wine macos-x86_64=link-only macos-aarch64=link-only freebsd-x86_64=link-only freebsd-aarch64=link-only netbsd-x86_64=link-only arm64=link-only
EOF_PLANS
[ "$status" = 0 ] || exit 1
echo "plan: every host's plan is as the table says"

# Steps named: scripts/test's plan of those alone, as its whole plan has
# them (PATTERN: its lines kept, - for none; where the cross group's
# packages are missing, a Linux tree's line is "skip cross"), and the
# release only when asked for (RELEASE: no, or as the whole plan says); a
# name that is no step refused.
if full=$(sh "$src/scripts/test" --plan 2>/dev/null); then
	while read -r steps pattern release; do
		want=$({
			[ "$pattern" = - ] || printf '%s\n' "$full" | grep -E "^($pattern)( |$)" || true
			if [ "$release" = no ]; then echo "release no"; else printf '%s\n' "$full" | grep '^release '; fi
		} | tr '\n' ' ')
		# shellcheck disable=SC2046 # a list of steps, split on purpose
		got=$(sh "$src/scripts/test" --plan $(echo "$steps" | tr , ' ') 2>/dev/null | tr '\n' ' ')
		[ "$got" = "$want" ] || { printf 'plan of %s:\n  want %s\n  got  %s\n' "$steps" "$want" "$got" >&2; exit 1; }
	done <<'EOF_STEPS'
linux-aarch64,win32 (tree|skip).(linux-aarch64|win32|windows-x86|cross) no
packages            -                                                  whole
native,lint         -                                                  no
EOF_STEPS
	status=0
	sh "$src/scripts/test" --plan native no-such-step 2>/dev/null || status=$?
	[ "$status" = 2 ] || { echo "plan: a step that does not exist ended $status, not 2" >&2; exit 1; }
	echo "plan: steps named are planned alone"
else
	echo "plan: scripts/test --plan fails here, so the steps named are not checked"
	unchecked=1
fi

# The same trees for root and for a user, with what is installed here.
[ "$(id -u)" = 0 ] || { echo "plan: not root, so no user to compare with"; exit 77; }
nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
nobody test -r "$src/scripts/test" || { echo "plan: the source is not readable by nobody, so not compared"; exit 77; }
# What it says, and how it ends: where packages are missing, it names them
# and fails, for both alike.
plan_of() {  # [a command that runs the rest as another user]
	status=0
	"$@" sh "$src/scripts/test" --plan 2>&1 || status=$?
	echo "exit $status"
}
as_root=$(plan_of)
as_user=$(plan_of nobody)
[ "$as_root" = "$as_user" ] || { printf 'as root:\n%s\nas nobody:\n%s\n' "$as_root" "$as_user" >&2; exit 1; }
echo "plan: nobody would run what root would:"
printf '%s\n' "$as_root"
[ "$unchecked" = 0 ] || exit 77
