# The program's fixed texts, for the shell checks, as printf formats.
# shellcheck shell=sh disable=SC2034 # sourced: the names are used there
banner='Standard IO Loopback program\r\n9. June 2005\r\n'
