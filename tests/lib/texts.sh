# The program's fixed texts, for the shell checks, as printf formats: the
# tests' one copy of them is texts.h, in the folder that the caller names
# in lib before it sources this.
# shellcheck shell=sh disable=SC2034,SC2154 # sourced: the names are used, and lib set, there
banner=$(sed -n 's/^inline const std::string kBanner = "\(.*\)";$/\1/p' "$lib/texts.h")
[ -n "$banner" ] || { echo "texts.sh: no banner in $lib/texts.h" >&2; exit 1; }

# echoes command...: pipes a few bytes (CR, LF, NUL and Ctrl+Z among them)
# through the command, which must write the banner and then those bytes to
# standard output and end with status 0; says what it did if not.  Its
# standard error is the caller's.
echoes() {
	echoes_out=$(mktemp) || return 1
	printf 'ping\r\n\000\032pong' | "$@" >"$echoes_out"
	echoes_status=$?
	echoes_got=$(od -An -tx1 <"$echoes_out")
	rm -f "$echoes_out"
	[ "$echoes_status" = 0 ] &&
		[ "$echoes_got" = "$(printf '%bping\r\n\000\032pong' "$banner" | od -An -tx1)" ] && return 0
	echo "$*: status $echoes_status, and wrote [$echoes_got]" >&2
	return 1
}
