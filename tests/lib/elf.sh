#!/bin/sh
# Reads an ELF file itself, in its own byte order and word size:
#   elf.sh field FILE OFFSET SIZE   prints the unsigned number of SIZE
#                                   bytes at OFFSET (e_type is 16 2)
#   elf.sh static FILE              exits 0 if no program header that the
#                                   ELF header points to is PT_INTERP (3):
#                                   the file needs no loader; 1 if one is
# Either exits 2 for a file that is no ELF file.
# usage: elf.sh field FILE OFFSET SIZE | elf.sh static FILE
set -u
file=$2
field() {  # offset, size
	od -An -tu1 -j "$1" -N "$2" "$file" | awk -v big="$big" '
		{ for (i = 1; i <= NF; i++) b[n++] = $i }
		END {
			if (n == 0) exit 1
			for (i = 0; i < n; i++) v = v * 256 + (big ? b[i] : b[n - 1 - i])
			printf "%.0f\n", v
		}'
}
[ "$(od -An -c -N 4 "$file" 2>/dev/null | tr -d ' ')" = '177ELF' ] || exit 2
big=0
[ "$(od -An -tu1 -j 5 -N 1 "$file")" -ne 2 ] || big=1
case $1 in
field) field "$3" "$4"; exit ;;
static) ;;
*) echo "usage: elf.sh field FILE OFFSET SIZE | elf.sh static FILE" >&2; exit 2 ;;
esac
case $(od -An -tu1 -j 4 -N 1 "$file" | tr -d ' ') in
1) phoff=$(field 28 4) size=$(field 42 2) count=$(field 44 2) ;;
2) phoff=$(field 32 8) size=$(field 54 2) count=$(field 56 2) ;;
*) exit 2 ;;
esac
i=0
while [ "$i" -lt "$count" ]; do
	[ "$(field $((phoff + i * size)) 4)" != 3 ] || exit 1
	i=$((i + 1))
done
exit 0
