#!/bin/sh
# Reads an ELF file itself, in its own byte order and word size, loading
# only the ranges it needs (the emulators it checks are large):
#   elf.sh field FILE OFFSET SIZE   the unsigned number of SIZE bytes at
#                                   OFFSET (e_type is 16 2, e_machine 18 2)
#   elf.sh static FILE              exits 0 if no program header is
#                                   PT_INTERP (3): the file needs no
#                                   loader; 1 if one is
#   elf.sh segments FILE            a line per program header: its type
#                                   and flags
#   elf.sh dynamic FILE             a line per dynamic entry: its tag and
#                                   value
#   elf.sh symbols FILE             a line per named symbol of the symbol
#                                   tables: its name, then U if undefined
#                                   or D if defined
#   elf.sh needed FILE              a line per library it needs
#                                   (DT_NEEDED): the library's name
#   elf.sh notes FILE               a line per note of its PT_NOTE
#                                   segments: its owner's name and type
#                                   (the BSDs say which system a file is
#                                   for so: "FreeBSD 1", "NetBSD 1")
# Numbers are decimal.  Any exits 2 for a file that is no ELF file.
usage='usage: elf.sh field FILE OFFSET SIZE | elf.sh static|segments|dynamic|symbols|needed|notes FILE'
set -u
case ${1:-}:$# in
field:4 | static:2 | segments:2 | dynamic:2 | symbols:2 | needed:2 | notes:2) ;;
*) echo "$usage" >&2; exit 2 ;;
esac
[ -r "$2" ] || { echo "elf.sh: cannot read $2" >&2; exit 2; }
BYTES_FILE=$2 exec awk -v what="$1" -v at="${3:-0}" -v size="${4:-0}" "$(cat "$(dirname "$0")/bytes.awk")"'
function word(off) { return u(off, wide ? 8 : 4) }
function section_offset(s) { return word(s + (wide ? 24 : 16)) }  # sh_offset
function section_size(s) { return word(s + (wide ? 32 : 20)) }  # sh_size
function pad(n) { return int((n + 3) / 4) * 4 }  # a note field, in whole words
function fileoffset(va,    i) {  # where an address of a loaded segment is in the file
	for (i = 1; i <= nload; i++)
		if (va >= loadva[i] && va < loadva[i] + loadsz[i]) return va - loadva[i] + loadoff[i]
	return -1
}
BEGIN {
	if (!load(0, 64) || b[0] != 127 || b[1] != 69 || b[2] != 76 || b[3] != 70 ||
	    (b[4] != 1 && b[4] != 2) || (b[5] != 1 && b[5] != 2))
		exit 2
	wide = b[4] == 2
	big = b[5] == 2
	if (what == "field") {
		if (!load(at, size)) exit 2
		printf "%.0f\n", u(at, size)
		exit 0
	}
	phoff = word(wide ? 32 : 28); phsize = u(wide ? 54 : 42, 2); phnum = u(wide ? 56 : 44, 2)
	shoff = word(wide ? 40 : 32); shsize = u(wide ? 58 : 46, 2); shnum = u(wide ? 60 : 48, 2)
	if (phnum > 0 && !load(phoff, phnum * phsize)) exit 2
	for (i = 0; i < phnum; i++) {
		p = phoff + i * phsize
		type = u(p, 4)
		if (what == "static" && type == 3) exit 1
		if (what == "segments") printf "%.0f %.0f\n", type, u(p + (wide ? 4 : 24), 4)
		offset = word(p + (wide ? 8 : 4)); filesz = word(p + (wide ? 32 : 16))
		if (type == 1) { nload++; loadva[nload] = word(p + (wide ? 16 : 8)); loadoff[nload] = offset; loadsz[nload] = filesz }
		if (type == 2) { dynoff = offset; dynsize = filesz }
		if (type == 4 && what == "notes") {
			if (!load(offset, filesz)) exit 2
			for (q = offset; q + 12 <= offset + filesz; q += 12 + pad(u(q, 4)) + pad(u(q + 4, 4))) {
				if (!load(q + 12, u(q, 4))) exit 2
				printf "%s %.0f\n", str(q + 12), u(q + 8, 4)
			}
		}
	}
	if ((what == "dynamic" || what == "needed") && dynsize > 0) {
		if (!load(dynoff, dynsize)) exit 2
		for (p = dynoff; p < dynoff + dynsize && word(p) != 0; p += wide ? 16 : 8) {
			tag = word(p); value = word(p + (wide ? 8 : 4))
			if (what == "dynamic") printf "%.0f %.0f\n", tag, value
			if (tag == 1) needed[++nneeded] = value
			if (tag == 5) strtab = value  # DT_STRTAB, an address
		}
		for (i = 1; i <= nneeded; i++) {
			at = fileoffset(strtab + needed[i])
			if (at < 0 || !load(at, 256)) exit 2
			print str(at)
		}
	}
	if (what == "symbols" && shnum > 0) {
		if (!load(shoff, shnum * shsize)) exit 2
		for (i = 0; i < shnum; i++) {
			s = shoff + i * shsize
			type = u(s + 4, 4)
			if (type != 2 && type != 11) continue  # SHT_SYMTAB, SHT_DYNSYM
			off = section_offset(s); len = section_size(s)
			link = shoff + u(s + (wide ? 40 : 24), 4) * shsize  # its string table
			stroff = section_offset(link)
			if (!load(off, len) || !load(stroff, section_size(link))) exit 2
			for (p = off + (wide ? 24 : 16); p < off + len; p += wide ? 24 : 16) {
				name = str(stroff + u(p, 4))
				if (name != "") print name, u(p + (wide ? 6 : 14), 2) == 0 ? "U" : "D"
			}
		}
	}
	exit 0
}'
