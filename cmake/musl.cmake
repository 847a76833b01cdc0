# Links a native target statically against musl, as a static PIE: musl's
# headers in place of the host's, and musl's start files and libc.a in
# place of the host's C and C++ runtimes.  The program uses no C++
# library facility, so it needs none.  From Debian's musl-dev (musl-dev:ARCH
# for another architecture).
#
# Debian names musl's folders after the compiler's multiarch name, gnu
# made musl (i386-linux-musl, arm-linux-musleabihf), which is not always
# the processor's name.
# LOOPBACK_MULTIARCH also names the package's architecture (install.cmake).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch OUTPUT_VARIABLE LOOPBACK_MULTIARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE)
# Where the ABI suffix follows gnu, Debian keeps it (arm-linux-musleabihf)
# or drops it (mips64el-linux-musl, from mips64el-linux-gnuabi64).
string(REPLACE "-gnu" "-musl" musl_abi "${LOOPBACK_MULTIARCH}")
string(REGEX REPLACE "-gnu.*" "-musl" musl_plain "${LOOPBACK_MULTIARCH}")
find_path(MUSL_INCLUDE_DIR stdio.h PATHS /usr/include/${musl_abi} /usr/include/${musl_plain} /usr/lib/musl/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH DOC "musl's C headers")
find_path(MUSL_LIB_DIR rcrt1.o PATHS /usr/lib/${musl_abi} /usr/lib/${musl_plain} /usr/lib/musl/lib
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH DOC "musl's start files and libc.a")

function(loopback_gcc_file var name)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${name}")
  endif()
  set(${var} ${path} PARENT_SCOPE)
endfunction()

function(loopback_link_musl target)
  if(NOT MUSL_INCLUDE_DIR OR NOT MUSL_LIB_DIR)
    message(FATAL_ERROR "musl not found: install Debian's musl-dev, or configure with -DLOOPBACK_RUNTIME=host-static")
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
