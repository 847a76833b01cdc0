#!/bin/sh
# A consumer's own test: bytes piped through the program come back after
# the banner.  usage: echo.sh [emulator] program
set -eu
# shellcheck source=tests/lib/texts.sh
. "$(dirname "$0")/../lib/texts.sh"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf 'ping\r\n\000\032pong' | "$@" >"$out" 2>/dev/null
want=$(printf '%bping\r\n\000\032pong' "$banner" | od -An -tx1)
got=$(od -An -tx1 <"$out")
[ "$got" = "$want" ] || { echo "consumer: got [$got], want [$want]" >&2; exit 1; }
echo "consumer: the program echoed every byte"
