#!/bin/sh
# Exits 0 if the ELF file named is static, with no program interpreter:
# none of the program headers that its ELF header points to is PT_INTERP
# (3); 1 if one is, 2 if it is no ELF file.
# usage: static.sh FILE
set -u
file=$1
bytes() {  # offset, count: an unsigned number, in the file's byte order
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
case $(od -An -tu1 -j 4 -N 1 "$file" | tr -d ' ') in
1) phoff=$(bytes 28 4) size=$(bytes 42 2) count=$(bytes 44 2) ;;
2) phoff=$(bytes 32 8) size=$(bytes 54 2) count=$(bytes 56 2) ;;
*) exit 2 ;;
esac
i=0
while [ "$i" -lt "$count" ]; do
	[ "$(bytes $((phoff + i * size)) 4)" != 3 ] || exit 1
	i=$((i + 1))
done
exit 0
