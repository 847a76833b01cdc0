# Shared by the Linux cross toolchain files: LINUX_TRIPLE names Debian's
# cross compiler (g++-LINUX_TRIPLE), LINUX_EMULATOR the qemu-user program
# that runs the target's programs here, if this machine cannot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${LINUX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${LINUX_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${LINUX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The emulator is started explicitly, in front of each program: nothing
# of the machine's own (binfmt_misc) is used.  The static emulators need
# no loader of their own, whose messages would reach the tests.
if(LINUX_EMULATOR)
  find_program(LINUX_EMULATOR_PROGRAM ${LINUX_EMULATOR}-static)
  if(LINUX_EMULATOR_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${LINUX_EMULATOR_PROGRAM})
  endif()
endif()
