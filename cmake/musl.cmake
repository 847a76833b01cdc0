# Links a native target statically against musl, as a static PIE: musl's
# headers in place of the host's, and musl's start files and libc.a in
# place of the host's C and C++ runtimes.  The program uses no C++
# library facility, so it needs none.  From Debian's musl-dev (musl-dev:ARCH
# for another architecture).
#
# Where musl is looked for, first found first taken: MUSL_ROOT (musl's
# prefix, with include/ and lib/), if set; Debian's folders, named after
# the compiler's multiarch name with gnu made musl (i386-linux-musl,
# arm-linux-musleabihf; mips64el-linux-musl, from mips64el-linux-gnuabi64,
# drops the ABI); the folders named in the option file musl-gcc hands gcc;
# and the prefixes other systems install musl under.
# LOOPBACK_MULTIARCH also names the release's platform (install.cmake).
set(MUSL_ROOT "" CACHE PATH "musl's prefix (include/, lib/), where it is not in the usual places")
# zig's compiler names none: its toolchain (linux.cmake) sets it.
if(NOT LOOPBACK_ZIG)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch OUTPUT_VARIABLE LOOPBACK_MULTIARCH
                  RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(failed)
    # clang 19 has no -print-multiarch; its target, less the vendor, is the
    # same name (x86_64-pc-linux-gnu, x86_64-linux-gnu).
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE machine
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REGEX REPLACE "^([^-]+)-(pc|unknown)-" "\\1-" LOOPBACK_MULTIARCH "${machine}")
  endif()
endif()
set(musl_includes)
set(musl_libs)
if(MUSL_ROOT)
  list(APPEND musl_includes ${MUSL_ROOT}/include)
  list(APPEND musl_libs ${MUSL_ROOT}/lib)
endif()
if(LOOPBACK_MULTIARCH)
  string(REPLACE "-gnu" "-musl" musl_abi "${LOOPBACK_MULTIARCH}")
  string(REGEX REPLACE "-gnu.*" "-musl" musl_plain "${LOOPBACK_MULTIARCH}")
  list(APPEND musl_includes /usr/include/${musl_abi} /usr/include/${musl_plain})
  list(APPEND musl_libs /usr/lib/${musl_abi} /usr/lib/${musl_plain})
endif()
# musl-gcc is a script that runs gcc with an option file, the one path it
# quotes; the file names musl's headers (-isystem) and libraries (-L).
find_program(MUSL_GCC musl-gcc)
if(MUSL_GCC AND NOT CMAKE_CROSSCOMPILING)
  file(READ ${MUSL_GCC} wrapper)
  string(REGEX MATCH "\"/[^\"\n]+\"" option_file "${wrapper}")
  string(REPLACE "\"" "" option_file "${option_file}")
  if(option_file AND EXISTS ${option_file})
    file(READ ${option_file} options)
    if(options MATCHES "-isystem ([^ \n]+)")
      list(APPEND musl_includes ${CMAKE_MATCH_1})
    endif()
    if(options MATCHES "-L ?([^ \n]+)")
      list(APPEND musl_libs ${CMAKE_MATCH_1})
    endif()
  endif()
endif()
if(NOT CMAKE_CROSSCOMPILING)
  list(APPEND musl_includes /usr/lib/musl/include /usr/local/musl/include /usr/musl/include)
  list(APPEND musl_libs /usr/lib/musl/lib /usr/local/musl/lib /usr/musl/lib)
endif()
find_path(MUSL_INCLUDE_DIR stdio.h PATHS ${musl_includes} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          DOC "musl's C headers")
find_path(MUSL_LIB_DIR rcrt1.o PATHS ${musl_libs} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          DOC "musl's start files and libc.a")

function(loopback_gcc_file var name)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${name}")
  endif()
  set(${var} ${path} PARENT_SCOPE)
endfunction()

function(loopback_link_musl target)
  if(LOOPBACK_ZIG)
    # zig's compiler links its own musl for a -musl target (linux.cmake),
    # as a PIE when the link says -fPIE.
    target_link_options(${target} PRIVATE -fPIE -static-pie)
    return()
  endif()
  if(NOT MUSL_INCLUDE_DIR OR NOT MUSL_LIB_DIR)
    message(FATAL_ERROR "musl not found: install Debian's musl-dev, set MUSL_ROOT to musl's prefix, "
                        "or configure with -DLOOPBACK_RUNTIME=host-static")
  endif()
  loopback_gcc_file(crtbegin crtbeginS.o)
  loopback_gcc_file(crtend crtendS.o)
  loopback_gcc_file(libgcc libgcc.a)
  target_compile_options(${target} PRIVATE -nostdinc -nostdinc++ -isystem ${MUSL_INCLUDE_DIR})
  # The start files must come first and the end files last, in this order.
  # GCC on armhf asks for a dynamic loader even with -static-pie; and
  # libgcc's division helpers there call musl's raise, so libc.a and
  # libgcc.a are searched as a group.
  target_link_options(${target} PRIVATE -static-pie -nostdlib -Wl,--no-dynamic-linker
                      ${MUSL_LIB_DIR}/rcrt1.o ${MUSL_LIB_DIR}/crti.o ${crtbegin})
  target_link_libraries(${target} PRIVATE -Wl,--start-group ${MUSL_LIB_DIR}/libc.a ${libgcc} -Wl,--end-group
                        ${crtend} ${MUSL_LIB_DIR}/crtn.o)
endfunction()
