# A system beyond Linux, for LOOPBACK_PLATFORM (a row of platforms.txt
# whose cross column is zig and that names no emulator): zig's clang for
# its triple, against the system's own C library, whose headers and link
# stubs zig carries.  Nothing here runs its programs, so the tree's only
# tests are the checks of the file built (LOOPBACK_LINK_ONLY).
include(${CMAKE_CURRENT_LIST_DIR}/platforms.cmake)
loopback_toolchain_platform()
string(REGEX REPLACE "-.*" "" system ${LOOPBACK_PLATFORM})
set(systems macos Darwin freebsd FreeBSD netbsd NetBSD windows Windows)
list(FIND systems ${system} at)
if(at EQUAL -1)
  message(FATAL_ERROR "${LOOPBACK_PLATFORM}: zig builds no system named ${system} here")
endif()
math(EXPR at "${at} + 1")
list(GET systems ${at} CMAKE_SYSTEM_NAME)
# The program uses no C++ library: none is built for the target (zig
# would build its own, some 70 s of a core's time for each).
loopback_zig_compilers(${target_TRIPLE} -nostdlib++)
set(LOOPBACK_LINK_ONLY ON)
