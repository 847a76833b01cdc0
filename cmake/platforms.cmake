# loopback_platform(COLUMN VALUE PREFIX): finds the row of platforms.txt
# whose COLUMN (PLATFORM, PRESET, TRIPLE, ...) is VALUE, and sets
# PREFIX_PLATFORM, PREFIX_PRESET, PREFIX_TRIPLE, PREFIX_MULTIARCH and
# so on, one for each column (runs-on as PREFIX_RUNS_ON), "-" as empty.
# With no such row, PREFIX_PLATFORM is empty.
function(loopback_platform column value prefix)
  set(columns PLATFORM PRESET TRIPLE MULTIARCH DEBARCH BITS SINCE UNTIL EMULATOR RUNS_ON CROSS MACHINE)
  list(FIND columns ${column} index)
  set(${prefix}_PLATFORM "" PARENT_SCOPE)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/platforms.txt rows REGEX "^[^#]")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "[ \t]+" ";" fields "${row}")
    list(GET fields ${index} field)
    if(field STREQUAL value)
      foreach(name field IN ZIP_LISTS columns fields)
        if(field STREQUAL "-")
          set(field "")
        endif()
        set(${prefix}_${name} "${field}" PARENT_SCOPE)
      endforeach()
      return()
    endif()
  endforeach()
endfunction()

# The platform a toolchain file is for: LOOPBACK_PLATFORM, as the presets
# set it, which try_compile's projects are given too.
macro(loopback_toolchain_platform)
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LOOPBACK_PLATFORM)
  loopback_platform(PLATFORM "${LOOPBACK_PLATFORM}" target)
  if(NOT target_PLATFORM)
    message(FATAL_ERROR "LOOPBACK_PLATFORM is '${LOOPBACK_PLATFORM}': set it to a platform of cmake/platforms.txt")
  endif()
  string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${target_TRIPLE})
  set(CMAKE_FIND_ROOT_PATH /usr/${target_TRIPLE})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
endmacro()

# zig's clang as the C and C++ compilers, for the target given (zig's
# name for it), with the flags given after it, and its archiver: the
# version that cmake/zig.txt pins, where scripts/zig installs it.  The
# target is CMake's compiler target, so that CMake identifies the compiler
# from an object alone, and its checks build static libraries: a program
# linked then would have zig build the target's C and C++ libraries in a
# mode of their own, which the tree's programs do not use (most of a
# tree's time, for one of zig's musl).
# Sets LOOPBACK_ZIG.
macro(loopback_zig_compilers target)
  execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../scripts/zig path OUTPUT_VARIABLE zig_program
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${zig_program}")
    message(FATAL_ERROR "${LOOPBACK_PLATFORM} is built with zig, and ${zig_program} is missing: scripts/zig install (or scripts/deps ${LOOPBACK_PLATFORM}) makes it")
  endif()
  set(CMAKE_C_COMPILER ${zig_program} cc ${ARGN})
  set(CMAKE_CXX_COMPILER ${zig_program} c++ ${ARGN})
  set(CMAKE_C_COMPILER_TARGET ${target})
  set(CMAKE_CXX_COMPILER_TARGET ${target})
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  get_filename_component(zig_dir ${zig_program} DIRECTORY)
  set(CMAKE_AR ${zig_dir}/ar CACHE FILEPATH "zig's archiver")
  set(CMAKE_RANLIB ${zig_dir}/ranlib CACHE FILEPATH "zig's ranlib")
  set(LOOPBACK_ZIG ON)
endmacro()
