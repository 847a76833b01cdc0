#!/bin/sh
# That NEWS keeps every version's entry: the newest is this version's,
# each entry's version is one step past the next one's (a.b.c+1,
# a.b+1.0 or a+1.0.0), down to 1.0.0; each is dated no later than the one
# above it, and the newest not after now (a release dated in the future
# would be rebuilt by make-like consumers until that date).
# usage: check_news.sh VERSION (of the NEWS beside this tree's cmake/)
set -eu
version=$1
now=$(date +%s)
# Each entry: its version, then its date in seconds.
entries=$(cmake -DPRINT=entries -P "$(dirname "$0")/../../cmake/news.cmake")
printf '%s\n' "$entries" | cut -d ' ' -f 1,2 | awk -v version="$version" -v now="$now" '
	function fail(why) { print "news: " why > "/dev/stderr"; bad = 1; exit 1 }
	function next_of(v, p) {  # whether version v is one step past p
		split(v, a, "."); split(p, b, ".")
		return (a[1] == b[1] && a[2] == b[2] && a[3] == b[3] + 1) ||
			(a[1] == b[1] && a[2] == b[2] + 1 && a[3] == 0) || (a[1] == b[1] + 1 && a[2] == 0 && a[3] == 0)
	}
	NR == 1 && $1 != version { fail("the newest entry is " $1 ", not " version "\x27s") }
	NR == 1 && $2 > now { fail($1 " is dated after now") }
	NR > 1 && !next_of(last, $1) { fail("after " last " comes " $1 ": the entries between are missing") }
	NR > 1 && $2 > when { fail($1 " is dated after " last) }
	{ last = $1; when = $2; n = NR }
	END {
		if (bad) exit 1
		if (last != "1.0.0") fail("the oldest entry is " last ", not 1.0.0")
		print "news: " n " entries, " version " down to 1.0.0, none dated in the future"
	}'
