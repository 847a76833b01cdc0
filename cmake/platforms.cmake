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
