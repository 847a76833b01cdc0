# Linux on another machine, for LOOPBACK_PLATFORM (a row of
# platforms.txt): Debian's cross compiler for its triple (g++-TRIPLE), and
# its qemu-user emulator, unless this host's plan (scripts/platforms plan)
# runs its programs as they are.
include(${CMAKE_CURRENT_LIST_DIR}/platforms.cmake)
loopback_toolchain_platform()
set(CMAKE_SYSTEM_NAME Linux)
if(target_CROSS STREQUAL "zig")
  # A platform whose cross compiler or musl Debian lacks: zig's clang, for
  # the musl target of the triple, which links zig's own musl.
  string(REGEX REPLACE "-gnu.*" "-musl" zig_target ${target_TRIPLE})
  set(zig_flags)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL loongarch64)
    # Every LoongArch64 processor with a 64-bit FPU, as Debian's loong64
    # is: zig's default one has instructions that qemu 7.2 lacks.
    set(zig_flags -mcpu=la464-lsx-lasx)
  endif()
  loopback_zig_compilers(${zig_target} ${zig_flags})
  # zig's C and C++ libraries carry their debug information into every
  # program, some 15 MB each; the trees keep none of it.
  set(CMAKE_EXE_LINKER_FLAGS_INIT -Wl,--strip-debug)
  set(LOOPBACK_MULTIARCH ${target_MULTIARCH})
else()
  set(CMAKE_C_COMPILER ${target_TRIPLE}-gcc)
  set(CMAKE_CXX_COMPILER ${target_TRIPLE}-g++)
endif()

# The emulator is started explicitly, in front of each program: nothing
# of the machine's own (binfmt_misc) is used.  It must be a static build,
# which needs no loader of its own, whose messages would reach the tests:
# Debian's, named qemu-ARCH-static (Debian 12) or qemu-ARCH (later, where
# the -static name is a link or gone).
execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../scripts/platforms plan OUTPUT_VARIABLE plan ERROR_QUIET)
if(plan MATCHES "(^|\n)${LOOPBACK_PLATFORM} +[^ ]+ +(as-is|native)\n")
  set(target_EMULATOR "")
endif()
if(target_EMULATOR)
  find_program(LINUX_EMULATOR_PROGRAM NAMES ${target_EMULATOR}-static ${target_EMULATOR})
  if(LINUX_EMULATOR_PROGRAM)
    execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../tests/lib/elf.sh static ${LINUX_EMULATOR_PROGRAM}
                    RESULT_VARIABLE dynamic)
    if(dynamic EQUAL 1)
      message(FATAL_ERROR "${LINUX_EMULATOR_PROGRAM} is linked dynamically: install Debian's qemu-user-static")
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${LINUX_EMULATOR_PROGRAM})
  endif()
  set(LOOPBACK_EMULATOR_NEEDED ${target_EMULATOR}) # the tests check that there is one
endif()
