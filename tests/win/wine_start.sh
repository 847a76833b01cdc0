#!/bin/sh
# Makes the Wine prefix ready once, before the Windows tests, and leaves a
# server running for them.  Where LOOPBACK_WINE_TEMPLATE names a folder
# (scripts/test gives its trees one), the first caller makes a prefix
# there and each prefix is a copy of it, made in a moment, whose DLL and
# assembly folders, most of its size and only ever read, are hard links;
# the rest is copied, as Wine rewrites its registry in place.  The processes Wine
# leaves behind must not hold this script's output open, or the test
# runner would wait on them.
set -u
wine=$1
log=$WINEPREFIX.log
template=${LOOPBACK_WINE_TEMPLATE:-}

dlls="system32 syswow64 winsxs"  # under drive_c/windows
# A new prefix's DLLs are copies of Wine's own, installed with it (1.2 GB
# of them), which nothing writes to: each that is the same, byte for
# byte, as one of Wine's becomes a hard link to it.  Where the link cannot
# be made (another file system; a user's link to a file of root's), the
# copy stays.
link_builtins() {  # the prefix
	for d in $dlls; do
		for f in "$1/drive_c/windows/$d"/*.*; do
			[ -f "$f" ] || continue
			name=${f##*/}
			for builtin in /usr/lib/*/wine/*-windows/"$name" /usr/lib/wine/*-windows/"$name" \
				/usr/share/wine/nls/"$name"; do
				! cmp -s "$f" "$builtin" || { ln -f "$builtin" "$f" 2>/dev/null; break; }
			done
		done
	done
}
copy_template() {
	(
		exec 9>"$template.lock"
		flock 9
		[ -e "$template/system.reg" ] ||
			{ WINEPREFIX=$template "$wine" wineboot --init && WINEPREFIX=$template wineserver -w &&
				link_builtins "$template"; }
	) || return
	rm -rf "$WINEPREFIX"
	mkdir -p "$WINEPREFIX"
	set --
	for d in $dlls; do
		set -- "$@" "--exclude=./drive_c/windows/$d"
	done
	tar -C "$template" "$@" -cf - . | tar -C "$WINEPREFIX" -xf - || return
	for d in $dlls; do
		[ ! -d "$template/drive_c/windows/$d" ] || cp -al "$template/drive_c/windows/$d" "$WINEPREFIX/drive_c/windows/" ||
			return
	done
}
start() {
	mkdir -p "$WINEPREFIX"
	# wineboot starts Wine's services here, where they take this output.
	if [ -n "$template" ]; then
		copy_template && wineserver -p 60 && "$wine" wineboot
	else
		wineserver -p 60 && "$wine" wineboot --init && link_builtins "$WINEPREFIX"
	fi
}

start >"$log" 2>&1 </dev/null && exit 0
cat "$log"
exit 1
