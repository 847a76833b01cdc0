#!/bin/sh
# Checks the packages in a folder: what the archives hold, and, as root,
# that the .deb installs, runs from /usr/bin and removes cleanly.
# usage: check_packages.sh build/packages VERSION
set -eu
dir=$1
version=$2
banner=$(printf 'Standard IO Loopback program\r\n9. June 2005\r\n_' | od -An -c)

fail() {
	echo "packages: $*" >&2
	exit 1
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

tree=loopback-$version-Linux
holds "$dir/$tree.tar.gz" "$tree/bin/loopback" "$tree/share/man/man1/loopback.1" \
	"$tree/share/doc/loopback/README.md"
for target in win32 win64; do
	holds "$dir/loopback-$version-$target.zip" loopback.exe README.md
done

deb=$(ls "$dir"/loopback_"$version"_*.deb) || fail "no .deb for $version"
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/loopback ./usr/share/man/man1/loopback.1 ./usr/share/doc/loopback/README.md; do
	printf '%s\n' "$contents" | grep -q " $path\$" || fail "$deb lacks $path"
done

if [ "$(id -u)" != 0 ]; then
	echo "packages: archives hold what they should (not root: the .deb was not installed)"
	exit 0
fi
if dpkg-query -W loopback >/dev/null 2>&1; then
	fail "a loopback package is installed already; not touching it"
fi
dpkg -i "$deb" >/dev/null || fail "dpkg -i failed"
out=$(printf '_' | /usr/bin/loopback 2>&1 | od -An -c) || true
dpkg -r loopback >/dev/null || fail "dpkg -r failed"
[ "$out" = "$banner" ] || fail "/usr/bin/loopback wrote [$out]"
[ ! -e /usr/bin/loopback ] || fail "/usr/bin/loopback left after removal"
[ ! -e /usr/share/man/man1/loopback.1 ] || fail "man page left after removal"
if dpkg-query -W -f='${Status}' loopback 2>/dev/null | grep -q installed; then
	fail "still installed after removal"
fi
echo "packages: archives hold what they should; the .deb installs, runs and removes cleanly"
