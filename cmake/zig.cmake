# A system beyond Linux, for LOOPBACK_PLATFORM (a row of platforms.txt
# whose cross column is zig and that names no emulator): zig's clang for
# its triple, against the system's own C library, whose headers and link
# stubs zig carries.  Nothing here runs its programs: the tree builds the
# program, its tests and the benchmark, and its tests are the checks of
# the files built (LOOPBACK_LINK_ONLY).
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
loopback_zig_compilers(${target_TRIPLE})
set(LOOPBACK_LINK_ONLY ON)
# zig builds the C and C++ libraries and runtime it links in the mode of
# the link's last -O: small, the quickest to build (57 s of a core for
# FreeBSD's C++ library, against 67 at -O3), as nothing here runs them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -Os)
if(CMAKE_SYSTEM_NAME STREQUAL Darwin)
  # CMake asks for macOS's install_name_tool, which only a shared library
  # or an installed one needs: none is made here.
  set(CMAKE_INSTALL_NAME_TOOL : CACHE INTERNAL "nothing here rewrites a library's install name")
endif()
