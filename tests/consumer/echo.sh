#!/bin/sh
# A consumer's own test: bytes piped through the program come back after
# the banner.  usage: echo.sh [emulator] program
set -eu
lib=$(dirname "$0")/../lib
# shellcheck source=tests/lib/texts.sh
. "$lib/texts.sh"
echoes "$@"
echo "consumer: the program echoed every byte"
