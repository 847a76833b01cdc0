#!/bin/sh
# Makes the Wine prefix ready once, before the Windows tests, and leaves a
# server running for them.  Where LOOPBACK_WINE_TEMPLATE names a folder
# (scripts/test gives its trees one), the first caller makes a prefix
# there and each prefix is a copy of it, made in a moment, whose DLL and
# assembly folders, most of its size and only ever read, are hard links
# to the template's; the rest is copied, as Wine rewrites its registry in
# place.  Every file is the run's own: a new prefix's DLLs are copies of
# Wine's installed ones, and a link to those would let whatever writes
# into a prefix write into the system's Wine.  The processes Wine leaves
# behind must not hold this script's output open, or the test runner
# would wait on them.
set -u
wine=$1
here=$(dirname "$0")
log=$WINEPREFIX.log
template=${LOOPBACK_WINE_TEMPLATE:-}

dlls="system32 syswow64 winsxs"  # under drive_c/windows
# A prefix's copy of one of Wine's builtin DLLs bears Wine's mark at byte
# 64, and Wine loads the installed DLL in its place: its debug sections
# (three fifths of a prefix, some 800 MB for Wine 8's 64-bit one) are
# never read, and go.
strip_copies() {  # the prefix
	find "$1/drive_c/windows" -type f | while IFS= read -r file; do
		[ "$(dd if="$file" bs=1 skip=64 count=16 2>/dev/null)" != "Wine builtin DLL" ] ||
			strip --strip-debug "$file" || exit
	done
}
make_prefix() {  # its folder, made whole or not at all
	rm -rf "$1" "$1.new" &&
		WINEPREFIX=$1.new "$wine" wineboot --init && WINEPREFIX=$1.new sh "$here/wineserver.sh" -w &&
		strip_copies "$1.new" && mv "$1.new" "$1"
}
# Under the template's lock, which the processes Wine starts must not
# hold: every link to the template's files is made or removed under it.
copy_template() (
	exec 9>"$template.lock"
	flock 9
	{ [ -e "$template/system.reg" ] || make_prefix "$template" 9>&-; } &&
		rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX" || exit
	set --
	for d in $dlls; do
		set -- "$@" "--exclude=./drive_c/windows/$d"
	done
	tar -C "$template" "$@" -cf - . | tar -C "$WINEPREFIX" -xf - || exit
	for d in $dlls; do
		[ ! -d "$template/drive_c/windows/$d" ] ||
			cp -al "$template/drive_c/windows/$d" "$WINEPREFIX/drive_c/windows/" || exit
	done
)
start() {
	# wineboot starts Wine's services here, where they take this output.
	if [ -n "$template" ]; then
		copy_template
	else
		make_prefix "$WINEPREFIX"
	fi && sh "$here/wineserver.sh" -p 60 && "$wine" wineboot
}

start >"$log" 2>&1 </dev/null && exit 0
cat "$log"
exit 1
