#!/bin/sh
# Fails unless the man page renders without a warning and has its sections.
# usage: check_man.sh loopback.1
set -eu
page=$1
lib=$(dirname "$0")/../lib
# shellcheck source=tests/lib/texts.sh
. "$lib/texts.sh"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
	echo "$page: warnings:" >&2
	echo "$warnings" >&2
	exit 1
fi
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' EXAMPLES; do
	printf '%s\n' "$text" | grep -q "^$section\$" || { echo "$page: no $section section" >&2; exit 1; }
done
for text_wanted in "${banner%%\\r*}" 'error = code, dwRead = count' 'broken pipe'; do
	printf '%s\n' "$text" | grep -q "$text_wanted" || { echo "$page: does not mention: $text_wanted" >&2; exit 1; }
done
# The exit statuses, made from the table of outcomes: 0 to 4, each with
# its line.
statuses=$(printf '%s\n' "$text" | sed -n '/^EXIT STATUS$/,/^EXAMPLES$/p' | grep -cE '^ +[0-4] +[a-z]')
[ "$statuses" = 5 ] || { echo "$page: EXIT STATUS has $statuses of the 5 statuses" >&2; exit 1; }
echo "$page: renders cleanly"
