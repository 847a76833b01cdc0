# Windows, for LOOPBACK_PLATFORM (a row of platforms.txt: windows-x86 or
# windows-x64), from Debian's mingw-w64 compilers for its triple.  The
# POSIX thread model, whose C++ library has the std::mutex that
# GoogleTest needs; everything links statically all the same.
include(${CMAKE_CURRENT_LIST_DIR}/platforms.cmake)
loopback_toolchain_platform()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${target_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${target_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${target_TRIPLE}-windres)

# The Windows programs' tests run under Wine.
find_program(WINE_PROGRAM ${target_EMULATOR})
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
