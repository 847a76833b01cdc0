#!/bin/sh
# Exits 0 if the ELF file named is static: it has no program interpreter
# (readelf's program headers, READELF naming the toolchain's); 1 if it
# has one, 2 if it cannot be read.
# usage: static.sh FILE
headers=$("${READELF:-readelf}" -lW "$1") || exit 2
! printf '%s\n' "$headers" | grep -q '^ *INTERP '
