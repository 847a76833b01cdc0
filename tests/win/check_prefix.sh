#!/bin/sh
# That the Wine prefix shares no file with anything the run did not make:
# each file of it that has other names (a link to the template's DLLs)
# has them all in the prefix, or in the template and its copies (the
# prefixes of the trees beside it), counted under the template's lock, as
# they are linked under it.  A link to one of Wine's installed files would
# let a write into the prefix change the system's Wine.
# usage: check_prefix.sh (with WINEPREFIX, and LOOPBACK_WINE_TEMPLATE where
# the prefix is a copy of one)
set -eu
export LC_ALL=C
prefix=$WINEPREFIX
template=${LOOPBACK_WINE_TEMPLATE:-}
[ -e "$prefix/system.reg" ] || { echo "check_prefix: no prefix at $prefix" >&2; exit 1; }
names() {  # the folders that may hold a prefix file's names
	if [ -n "$template" ]; then
		echo "$template"
		for p in "$(dirname "$template")"/*/wineprefix; do [ ! -d "$p" ] || echo "$p"; done
	else
		echo "$prefix"
	fi
}
count() {  # each file of the prefix with other names: its device, inode, links, names here
	# shellcheck disable=SC2046 # the folders, one word each
	find $(names) -type f -links +1 -printf '%D:%i %n\n' | sort | uniq -c |
		awk '{ print $2, $3, $1 }' >"$1"
	find "$prefix" -type f -links +1 -printf '%D:%i\n' | sort -u >"$1.prefix"
}
list=$(mktemp)
trap 'rm -f "$list" "$list.prefix"' EXIT
if [ -n "$template" ]; then
	(
		exec 9>"$template.lock"
		flock 9
		count "$list"
	)
else
	count "$list"
fi
linked=$(wc -l <"$list.prefix")
elsewhere=$(join "$list" "$list.prefix" | awk '$2 != $3' | wc -l)
if [ "$elsewhere" != 0 ]; then
	echo "check_prefix: $elsewhere of the prefix's files have names outside the run's prefixes, such as:" >&2
	join "$list" "$list.prefix" | awk '$2 != $3 { print $1 }' | head -n 3 | while read -r id; do
		find "$prefix" -type f -inum "${id#*:}" | head -n 1
	done >&2
	exit 1
fi
echo "check_prefix: the prefix's $linked linked files have every name within the run's prefixes"
