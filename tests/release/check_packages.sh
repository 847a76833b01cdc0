#!/bin/sh
# Checks the release in a folder: that it holds a .tar.gz and a .deb for
# each Linux platform of cmake/platforms.txt, a zip for each Windows one,
# the source archive, and SHA256SUMS over them all; what each archive
# holds; that each Linux package's program is a static PIE for its machine
# that echoes (run here, or under its qemu-user emulator); that lintian
# finds nothing in a .deb but the placeholder maintainer address; that the
# source archive, unpacked alone, builds and passes its tests; and that a
# CMake project finds loopback::loopback in the unpacked x86-64 .tar.gz and
# .deb and the 32-bit Windows zip (run under Wine), whether it builds for
# 32-bit or 64-bit Windows.  Only when asked, and as root, are .deb files
# installed on this machine: the amd64 one with LOOPBACK_TEST_DPKG=1 (or
# under CI), every one in turn with LOOPBACK_TEST_DPKG=all (in the release's
# own system, made for it): that each installs, runs as loopback from PATH
# (under its emulator), is found by the same project (amd64) and removes
# cleanly.
# usage: check_packages.sh build/packages
set -eu
dir=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
version=$(cmake -DPRINT=version -P "$src/cmake/news.cmake")
work=$src/build/packages-check
config=lib/cmake/loopback
lib=$src/tests/lib
# shellcheck source=tests/lib/texts.sh
. "$lib/texts.sh"

fail() {
	echo "packages: $*" >&2
	exit 1
}
elf_half() {  # file, offset: a 16-bit field of its ELF header
	sh "$lib/elf.sh" field "$1" "$2" 2
}
static_pie() {  # program, the ELF machine it must be for
	[ "$(elf_half "$1" 18)" = "$2" ] || fail "$1: ELF machine $(elf_half "$1" 18), not $2"
	[ "$(elf_half "$1" 16)" = 3 ] || fail "$1: ELF type $(elf_half "$1" 16), not a PIE's (3, DYN)"
	sh "$lib/elf.sh" static "$1" || fail "$1: has a program interpreter, so is not static"
}
emulator() {  # qemu-ARCH: the path of Debian's static build, by either of its names
	command -v "$1-static" || command -v "$1" || fail "no $1 here"
}
runs() {  # [emulator] program: it echoes, and writes nothing on stderr
	echoes "$@" 2>"$work/err" || fail "$(cat "$work/err")"
	[ ! -s "$work/err" ] || fail "$* wrote on stderr: $(cat "$work/err")"
}
holds() {  # archive, then the paths it must hold
	archive=$1
	shift
	[ -f "$archive" ] || fail "missing $archive"
	listing=$(cmake -E tar tf "$archive")
	for path in "$@"; do
		printf '%s\n' "$listing" | grep -qxF "$path" || fail "$archive lacks $path"
	done
}
consumer() {  # a name, then the consumer's cmake options
	name=$1
	shift
	sh "$src/tests/consumer/run.sh" "$work/consumer-$name" package "$@" >"$work/$name.log" 2>&1 ||
		{ cat "$work/$name.log" >&2; fail "the consumer project failed with the $name package"; }
}

rm -rf "$work"
mkdir -p "$work"
# Wine's prefix, of the check's own (the Windows test trees may be making
# theirs beside it), takes longest to make: it is made while the rest is
# checked.
wine_env() {
	set -a
	# shellcheck source=tests/win/wine.env
	. "$src/tests/win/wine.env"
	set +a
	export WINEPREFIX="$work/wineprefix"
}
(wine_env && exec sh "$src/tests/win/wine_start.sh" "$(command -v wine)") >"$work/wine.log" 2>&1 &
wine=$!
# Its server, and the services wineboot started with it, would outlive
# the check: they are stopped when it ends, however it ends.
stop_wine() {
	wait "$wine" || :
	(wine_env && sh "$src/tests/win/wineserver.sh" -k) >/dev/null 2>&1 || :
}
trap stop_wine EXIT
trap 'exit 1' HUP INT TERM
# The Linux platforms of this host's plan (as scripts/package makes the
# release), each with what the checks need: how its program runs here (-
# as it is, or its emulator) and its ELF machine.
plan=$(sh "$src/scripts/platforms" release-plan)
linux=$(sh "$src/scripts/platforms" linux platform debarch machine | while read -r name debarch machine; do
	how=$(printf '%s\n' "$plan" | awk -v p="$name" '$1 == p { print $3 }')
	case $how in
	'' | lacking) continue ;;
	native | as-is) how=- ;;
	esac
	echo "$name $debarch $how $machine"
done)
windows=$(sh "$src/scripts/platforms" windows platform | while read -r name; do
	printf '%s\n' "$plan" | awk -v p="$name" '$1 == p { print $1 }'
done)
nlinux=$(printf '%s\n' "$linux" | wc -l)
nfiles=$((2 * nlinux + $(printf '%s\n' "$windows" | wc -l) + 2))
(cd "$dir" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
[ "$(wc -l <"$dir/SHA256SUMS")" = "$nfiles" ] || fail "SHA256SUMS lists $(wc -l <"$dir/SHA256SUMS") files, not $nfiles"

# The buildinfo: this version, every other file with its checksum, and the
# tools that made them at the versions installed here.
info=$dir/loopback-$version.buildinfo
[ -f "$info" ] || fail "missing $info"
grep -qx "Version: $version" "$info" || fail "$info: not version $version"
(cd "$dir" && for f in *.tar.gz *.deb *.zip; do
	grep -qx " $(sha256sum <"$f" | cut -d' ' -f1) $(wc -c <"$f") $f" "$info" || fail "$info: $f missing or wrong"
done)
for p in g++ binutils "musl-dev:$(dpkg --print-architecture)" g++-mingw-w64-i686-posix cmake dpkg; do
	line=$(dpkg-query -W -f=' ${Package} (= ${Version})' "$p")  # the host's, as dpkg-genbuildinfo names them
	grep -qxF -e "$line," -e "$line" "$info" || fail "$info: no [$line]"
done

# Each Linux platform: its archives, and a program that is a static PIE
# for its machine and echoes, run here or under its emulator.
printf '%s\n' "$linux" | while read -r platform debarch emulator machine; do
	tree=loopback-$version-$platform
	holds "$dir/$tree.tar.gz" "$tree/bin/loopback" "$tree/share/man/man1/loopback.1" \
		"$tree/share/doc/loopback/README.md" "$tree/share/doc/loopback/LICENSE" \
		"$tree/share/doc/loopback/outcomes.md" "$tree/$config/loopbackConfig.cmake" \
		"$tree/$config/loopbackConfigVersion.cmake" "$tree/$config/loopbackTargets.cmake"
	mkdir -p "$work/tgz-$platform"
	(cd "$work/tgz-$platform" && cmake -E tar xf "$dir/$tree.tar.gz")
	program=$work/tgz-$platform/$tree/bin/loopback
	static_pie "$program" "$machine"
	if [ "$emulator" = - ]; then
		runs "$program"
	else
		runs "$(emulator "$emulator")" "$program"
	fi

	deb=$dir/loopback_${version}_$debarch.deb
	[ -f "$deb" ] || fail "missing $deb"
	[ "$(dpkg-deb -f "$deb" Architecture)" = "$debarch" ] || fail "$deb: Architecture $(dpkg-deb -f "$deb" Architecture)"
	contents=$(dpkg-deb --fsys-tarfile "$deb" | tar -tf -)
	for path in ./usr/bin/loopback ./usr/share/man/man1/loopback.1.gz ./usr/share/doc/loopback/README.md \
		./usr/share/doc/loopback/outcomes.md ./usr/share/doc/loopback/copyright ./usr/share/doc/loopback/changelog.gz \
		./usr/$config/loopbackConfig.cmake ./usr/$config/loopbackTargets.cmake; do
		printf '%s\n' "$contents" | grep -qxF "$path" || fail "$deb lacks $path"
	done
done
# Debian's checker, on all at once, in its form for machines: the
# placeholder maintainer address (a release sets LOOPBACK_MAINTAINER) is
# all it may find, and it must have found it in each package.
lintian --exp-output format=json --tag-display-limit 0 "$dir"/*.deb >"$work/lintian.json" 2>"$work/lintian.log" || :
findings=$(jq -r '.groups[].input_files[] | .path as $path | .hints[] |
	select((.tag | startswith("bogus-mail-host")) and ((.note // "") | contains("loopback@localhost")) | not) |
	"\($path): \(.tag) \(.note // "")"' "$work/lintian.json") ||
	fail "lintian gave no report: $(cat "$work/lintian.log")"
[ -z "$findings" ] || fail "lintian: $findings"
checked=$(jq '[.groups[].input_files[] | select(any(.hints[]; .tag == "bogus-mail-host"))] | length' "$work/lintian.json")
[ "$checked" = "$nlinux" ] || fail "lintian checked $checked packages, not all $nlinux: $(cat "$work/lintian.log")"
for platform in $windows; do
	holds "$dir/loopback-$version-$platform.zip" loopback.exe README.md LICENSE outcomes.md "$config/loopbackConfig.cmake" \
		"$config/loopbackConfigVersion.cmake" "$config/loopbackTargets.cmake"
done

# The source archive builds and passes its tests with nothing but itself:
# no git, no SOURCE_DATE_EPOCH.
mkdir -p "$work/source"
(cd "$work/source" && cmake -E tar xf "$dir/loopback-$version.tar.gz")
(
	cd "$work/source/loopback-$version"
	[ ! -e .git ] || fail "the source archive holds .git"
	unset SOURCE_DATE_EPOCH
	CTEST_PARALLEL_LEVEL=$(nproc) cmake --workflow --preset native >"$work/source.log" 2>&1
) || { tail -n 40 "$work/source.log" >&2; fail "the source archive did not build and pass its tests"; }

consumer tgz -DCMAKE_PREFIX_PATH="$work/tgz-linux-x86_64/loopback-$version-linux-x86_64"
deb=$dir/loopback_${version}_amd64.deb
dpkg-deb -x "$deb" "$work/deb"
runs "$work/deb/usr/bin/loopback"
consumer deb -DCMAKE_PREFIX_PATH="$work/deb/usr"
mkdir -p "$work/win32"
(cd "$work/win32" && cmake -E tar xf "$dir/loopback-$version-windows-x86.zip")
wait "$wine" || { cat "$work/wine.log" >&2; fail "Wine did not start"; }
(
	wine_env
	consumer win32 -DCMAKE_TOOLCHAIN_FILE="$src/cmake/windows.cmake" -DLOOPBACK_PLATFORM=windows-x86 \
		-DCMAKE_PREFIX_PATH="$work/win32"
	# The package holds only a program: a 64-bit consumer may take the
	# 32-bit one.
	consumer win64-x86 -DCMAKE_TOOLCHAIN_FILE="$src/cmake/windows.cmake" -DLOOPBACK_PLATFORM=windows-x64 \
		-DCMAKE_PREFIX_PATH="$work/win32"
)

case ${LOOPBACK_TEST_DPKG:-} in
all) install=all ;;
1) install=amd64 ;;
*) if [ "${CI:-}" = true ]; then install=amd64; else install=; fi ;;
esac
if [ -z "$install" ]; then
	echo "packages: $nfiles files hold what they should, their programs run, lintian is content and find_package finds them (LOOPBACK_TEST_DPKG=1 also installs the .deb)"
	exit 0
fi
[ "$(id -u)" = 0 ] || fail "installing the .deb needs root"
if dpkg-query -W loopback >/dev/null 2>&1; then
	fail "a loopback package is installed already; not touching it"
fi
installs() {  # debarch, emulator: its .deb installs, runs from PATH and removes cleanly
	deb=$dir/loopback_${version}_$1.deb
	dpkg -i "$deb" >/dev/null || fail "dpkg -i $deb failed"
	on_path=ok
	if [ "$2" = - ]; then
		(runs loopback) || on_path=failed
	else
		(runs "$(emulator "$2")" "$(command -v loopback)") || on_path=failed
	fi
	deb_consumer=ok
	[ "$1" != amd64 ] || (consumer deb-installed) || deb_consumer=failed
	dpkg -r loopback >/dev/null || fail "dpkg -r failed after $deb"
	[ "$on_path" = ok ] || fail "loopback on PATH from $deb did not echo"
	[ "$deb_consumer" = ok ] || fail "the consumer project failed with the installed .deb"
	[ ! -e /usr/bin/loopback ] || fail "/usr/bin/loopback left after removing $deb"
	[ ! -e /usr/share/man/man1/loopback.1.gz ] || fail "man page left after removing $deb"
	if dpkg-query -W -f='${Status}' loopback 2>/dev/null | grep -q installed; then
		fail "$deb still installed after removal"
	fi
}
n=0
while read -r _ debarch emulator _; do
	[ "$install" = all ] || [ "$debarch" = "$install" ] || continue
	installs "$debarch" "$emulator"
	n=$((n + 1))
done <<EOF
$linux
EOF
echo "packages: $nfiles files hold what they should, their programs run, lintian is content and find_package finds them; $n .deb installed, ran and removed cleanly"
