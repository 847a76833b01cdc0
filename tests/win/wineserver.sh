#!/bin/sh
# Runs Wine's server with the arguments given.  Debian puts it on the PATH
# only with some of its Wine packages: unstable's 32-bit Wine alone keeps
# it in its library folder.
for server in "$(command -v wineserver)" /usr/lib/*/wine/wineserver /usr/lib/wine/wineserver; do
	[ ! -x "$server" ] || exec "$server" "$@"
done
echo "wineserver.sh: Wine has no wineserver here" >&2
exit 127
