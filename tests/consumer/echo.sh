#!/bin/sh
# A consumer's own test: bytes piped through the program come back after
# the banner.  usage: echo.sh [emulator] program
set -eu
# shellcheck source=tests/lib/texts.sh
. "$(dirname "$0")/../lib/texts.sh"
echoes "$@"
echo "consumer: the program echoed every byte"
