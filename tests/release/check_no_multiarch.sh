#!/bin/sh
# Configures and builds the program as off Debian, with a compiler that
# names no multiarch folder (-print-multiarch prints nothing), once with a
# musl-gcc that names no option file: configuring goes on, the program is
# linked against the host's C library, saying so, and it echoes; and, where
# musl's folders are given, once with a musl-gcc whose option file names
# them: musl is found there, and the program is musl's and echoes.
# usage: check_no_multiarch.sh SOURCE_DIR BUILD_DIR COMPILER [MUSL_INCLUDE_DIR MUSL_LIB_DIR]
set -eu
src=$1
build=$2
compiler=$3
lib=$src/tests/lib
# shellcheck source=tests/lib/texts.sh
. "$lib/texts.sh"

fail() {
	echo "no multiarch: $*" >&2
	exit 1
}

rm -rf "$build" "$build".log "$build".*.log
mkdir -p "$build"
wrapper=$build/c++
cat >"$wrapper" <<WRAPPER
#!/bin/sh
for arg; do [ "\$arg" = -print-multiarch ] && exit 0; done
exec "$compiler" "\$@"
WRAPPER
chmod +x "$wrapper"
[ -z "$("$wrapper" -print-multiarch)" ] || fail "the wrapper names a multiarch folder"

build_with() {  # the case's name, the musl-gcc script's last argument
	tree=$build/$1
	log=$build.$1.log
	# shellcheck disable=SC2016 # the script's own expansions
	printf '#!/bin/sh\nexec "${REALGCC:-gcc}" "$@" %s\n' "$2" >"$build/musl-gcc-$1"
	if ! { cmake -S "$src" -B "$tree" -G Ninja -DCMAKE_CXX_COMPILER="$wrapper" -DMUSL_GCC="$build/musl-gcc-$1" \
		-DLOOPBACK_BUILD_TESTING=OFF -DLOOPBACK_BUILD_BENCH=OFF && cmake --build "$tree" --target loopback; } >"$log" 2>&1; then
		cat "$log" >&2
		fail "$1: configuring or building failed"
	fi
	echoes "$tree/loopback" || fail "$1: the program did not echo"
}

build_with host ''
grep -q '^LOOPBACK_RUNTIME:STRING=host-static$' "$build/host/CMakeCache.txt" || fail "not linked against the host's C library"
grep -q 'musl not found' "$build.host.log" || fail "configuring did not say that musl was not found"
if [ $# -lt 5 ] || [ ! -d "$4" ] || [ ! -d "$5" ]; then
	echo "no multiarch: the program is the host C library's, and configuring said so; musl's folders not given, so not looked for through musl-gcc"
	exit 0
fi
printf '*cc1:\n-nostdinc -isystem %s -isystem include%%s\n\n*link_libgcc:\n-L%s -L .%%s\n' "$4" "$5" >"$build/options"
build_with musl-gcc "\"$build/options\""
grep -q "^LOOPBACK_RUNTIME:STRING=musl$" "$build/musl-gcc/CMakeCache.txt" || fail "musl-gcc's option file: not linked against musl"
for found in "MUSL_INCLUDE_DIR:PATH=$4" "MUSL_LIB_DIR:PATH=$5"; do
	grep -qxF "$found" "$build/musl-gcc/CMakeCache.txt" || fail "musl-gcc's option file: not $found"
done
echo "no multiarch: the program is the host C library's, and configuring said so; with musl-gcc's option file it is musl's"
