#!/bin/sh
# Makes the Wine prefix ready once, before the Windows tests, and leaves a
# server running for them.  Where LOOPBACK_WINE_TEMPLATE names a folder
# (scripts/test gives its trees one), the first caller makes a prefix
# there and each prefix is a copy of it, made in a moment, whose DLL and
# assembly folders, most of its size and only ever read, are hard links;
# the rest is copied, as Wine rewrites its registry in place.  The
# processes Wine leaves behind must not hold this script's output open,
# or the test runner would wait on them.
set -u
wine=$1
log=$WINEPREFIX.log
template=${LOOPBACK_WINE_TEMPLATE:-}

dlls="system32 syswow64 winsxs"  # under drive_c/windows
# A new prefix's DLLs are copies of Wine's own, installed with it (1.2 GB
# of them), which nothing writes to.  So a prefix is made in memory
# (/dev/shm, where there is one), and only what is not the same, byte for
# byte, as one of Wine's files is copied to its folder: those become hard
# links to Wine's.  Where a link cannot be made (another file system; a
# user's link to a file of root's), the copy is made.
make_prefix() {  # its folder
	scratch=$(mktemp -d "$([ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/wine.XXXXXX") ||
		return
	status=0
	{ WINEPREFIX=$scratch "$wine" wineboot --init && WINEPREFIX=$scratch wineserver -w &&
		rm -rf "$1" && copy_prefix "$scratch" "$1" place; } || status=$?
	rm -rf "$scratch"
	return "$status"
}
place() {  # a folder of DLLs, its copy: each file Wine's own linked, the rest copied
	mkdir -p "$2" || return
	for f in "$1"/*; do
		name=${f##*/}
		for builtin in /usr/lib/*/wine/*-windows/"$name" /usr/lib/wine/*-windows/"$name" \
			/usr/share/wine/nls/"$name"; do
			[ -f "$f" ] && cmp -s "$f" "$builtin" && ln "$builtin" "$2/" 2>/dev/null && continue 2
		done
		cp -a "$f" "$2/" || return
	done
}
copy_prefix() {  # a prefix, its copy, and how its DLL folders are copied: place, or link (all hard links)
	from=$1 to=$2 how=$3
	set --
	for d in $dlls; do
		set -- "$@" "--exclude=./drive_c/windows/$d"
	done
	mkdir -p "$to" && tar -C "$from" "$@" -cf - . | tar -C "$to" -xf - || return
	for d in $dlls; do
		[ -d "$from/drive_c/windows/$d" ] || continue
		case $how in
		link) cp -al "$from/drive_c/windows/$d" "$to/drive_c/windows/" ;;
		*) place "$from/drive_c/windows/$d" "$to/drive_c/windows/$d" ;;
		esac || return
	done
}
copy_template() {
	(
		exec 9>"$template.lock"
		flock 9
		[ -e "$template/system.reg" ] || make_prefix "$template"
	) || return
	rm -rf "$WINEPREFIX"
	copy_prefix "$template" "$WINEPREFIX" link
}
start() {
	# wineboot starts Wine's services here, where they take this output.
	if [ -n "$template" ]; then
		copy_template
	else
		make_prefix "$WINEPREFIX"
	fi && wineserver -p 60 && "$wine" wineboot
}

start >"$log" 2>&1 </dev/null && exit 0
cat "$log"
exit 1
