# Linux on another machine, for LOOPBACK_PLATFORM (a row of
# platforms.txt): Debian's cross compiler for its triple (g++-TRIPLE), and
# its qemu-user emulator, if this machine needs one to run its programs.
include(${CMAKE_CURRENT_LIST_DIR}/platforms.cmake)
loopback_toolchain_platform()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${target_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${target_TRIPLE}-g++)

# The emulator is started explicitly, in front of each program: nothing
# of the machine's own (binfmt_misc) is used.  The static emulators need
# no loader of their own, whose messages would reach the tests.
if(target_EMULATOR)
  find_program(LINUX_EMULATOR_PROGRAM ${target_EMULATOR}-static)
  if(LINUX_EMULATOR_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${LINUX_EMULATOR_PROGRAM})
  endif()
endif()
