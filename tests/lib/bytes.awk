# Reads a file's bytes by range, for the header readers (elf.sh,
# check_pe.sh): they set big for a big-endian file and run with the
# file's name in BYTES_FILE.
function load(off, len,    cmd, i, k) {  # bytes [off, off + len) into b
	cmd = "od -An -v -tu1 -j " off " -N " len " -- \"$BYTES_FILE\""
	k = off
	while ((cmd | getline) > 0)
		for (i = 1; i <= NF; i++) b[k++] = $i
	close(cmd)
	return k - off == len
}
function u(off, len,    v, i) {  # the unsigned number at off, loaded
	v = 0
	for (i = 0; i < len; i++) v = v * 256 + b[off + (big ? i : len - 1 - i)]
	return v
}
function str(off,    s) {  # the string at off, loaded
	s = ""
	while (b[off] != 0) s = s sprintf("%c", b[off++])
	return s
}
