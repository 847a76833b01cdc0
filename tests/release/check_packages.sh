#!/bin/sh
# Checks the packages in a folder: what the archives hold; that a CMake
# project finds loopback::loopback in the unpacked .tar.gz, the unpacked
# .deb and the win32 zip (run under Wine), and that the program each
# Linux package holds runs.  Only when asked (LOOPBACK_TEST_DPKG=1, or
# under CI), and as root, is the .deb installed on this machine: that it
# installs, runs as loopback from PATH, is found by the same project and
# removes cleanly.
# usage: check_packages.sh build/packages VERSION
set -eu
dir=$(cd "$1" && pwd)
version=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$src/build/packages-check
config=lib/cmake/loopback
# shellcheck source=tests/lib/texts.sh
. "$src/tests/lib/texts.sh"
echoed=$(printf '%b_' "$banner" | od -An -c)

fail() {
	echo "packages: $*" >&2
	exit 1
}
runs() {  # the program a package holds echoes a byte and ends with status 0
	printf '_' | "$1" >"$work/out" 2>&1 || fail "$1 ended with status $?"
	got=$(od -An -c <"$work/out")
	[ "$got" = "$echoed" ] || fail "$1 wrote [$got]"
}
holds() {  # archive, then the paths it must hold
	archive=$1
	shift
	[ -f "$archive" ] || fail "missing $archive"
	listing=$(cmake -E tar tf "$archive")
	for path in "$@"; do
		printf '%s\n' "$listing" | grep -q "^$path\$" || fail "$archive lacks $path"
	done
}
consumer() {  # a name, then the consumer's cmake options
	name=$1
	shift
	sh "$src/tests/consumer/run.sh" "$work/consumer-$name" package "$@" >"$work/$name.log" 2>&1 ||
		{ cat "$work/$name.log" >&2; fail "the consumer project failed with the $name package"; }
}

tree=loopback-$version-Linux
holds "$dir/$tree.tar.gz" "$tree/bin/loopback" "$tree/share/man/man1/loopback.1" \
	"$tree/share/doc/loopback/README.md" "$tree/$config/loopbackConfig.cmake" \
	"$tree/$config/loopbackConfigVersion.cmake" "$tree/$config/loopbackTargets.cmake"
for target in win32 win64; do
	holds "$dir/loopback-$version-$target.zip" loopback.exe README.md "$config/loopbackConfig.cmake" \
		"$config/loopbackConfigVersion.cmake" "$config/loopbackTargets.cmake"
done

rm -rf "$work"
mkdir -p "$work/tgz" "$work/win32" "$work/deb"
(cd "$work/tgz" && cmake -E tar xf "$dir/$tree.tar.gz")
runs "$work/tgz/$tree/bin/loopback"
consumer tgz -DCMAKE_PREFIX_PATH="$work/tgz/$tree"
(cd "$work/win32" && cmake -E tar xf "$dir/loopback-$version-win32.zip")
(
	export WINEPREFIX="$src/build/win32/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY=
	consumer win32 -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" -DCMAKE_PREFIX_PATH="$work/win32"
)

deb=$(ls "$dir"/loopback_"$version"_*.deb) || fail "no .deb for $version"
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/loopback ./usr/share/man/man1/loopback.1 ./usr/share/doc/loopback/README.md \
	./usr/$config/loopbackConfig.cmake ./usr/$config/loopbackTargets.cmake; do
	printf '%s\n' "$contents" | grep -q " $path\$" || fail "$deb lacks $path"
done
dpkg-deb -x "$deb" "$work/deb"
runs "$work/deb/usr/bin/loopback"
consumer deb -DCMAKE_PREFIX_PATH="$work/deb/usr"

if [ "${LOOPBACK_TEST_DPKG:-}" != 1 ] && [ "${CI:-}" != true ]; then
	echo "packages: archives hold what they should, their programs run and find_package finds them (LOOPBACK_TEST_DPKG=1 also installs the .deb)"
	exit 0
fi
[ "$(id -u)" = 0 ] || fail "installing the .deb needs root"
if dpkg-query -W loopback >/dev/null 2>&1; then
	fail "a loopback package is installed already; not touching it"
fi
dpkg -i "$deb" >/dev/null || fail "dpkg -i failed"
on_path=ok
(runs loopback) || on_path=failed
deb_consumer=ok
(consumer deb-installed) || deb_consumer=failed
dpkg -r loopback >/dev/null || fail "dpkg -r failed"
[ "$on_path" = ok ] || fail "loopback on PATH did not echo"
[ "$deb_consumer" = ok ] || fail "the consumer project failed with the installed .deb"
[ ! -e /usr/bin/loopback ] || fail "/usr/bin/loopback left after removal"
[ ! -e /usr/share/man/man1/loopback.1 ] || fail "man page left after removal"
if dpkg-query -W -f='${Status}' loopback 2>/dev/null | grep -q installed; then
	fail "still installed after removal"
fi
echo "packages: archives hold what they should, their programs run and find_package finds them; the .deb installs, runs and removes cleanly"
