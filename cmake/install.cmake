# Installing, the package configuration that find_package(loopback)
# reads, and the packages.  The version is the project's.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(WIN32)
  # The zip's top: loopback.exe and the README beside it.
  set(LOOPBACK_BINDIR .)
  set(LOOPBACK_DOCDIR .)
else()
  set(LOOPBACK_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(LOOPBACK_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  # The man page bears the release's date: SOURCE_DATE_EPOCH's, which
  # string(TIMESTAMP) reads, or else the last commit's.
  set(epoch $ENV{SOURCE_DATE_EPOCH})
  if(NOT epoch)
    execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(epoch)
    set(saved "$ENV{SOURCE_DATE_EPOCH}")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
    string(TIMESTAMP LOOPBACK_DATE "%Y-%m-%d" UTC)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  else()
    message(FATAL_ERROR "no release date: set SOURCE_DATE_EPOCH, or build from a git clone")
  endif()
  configure_file(doc/loopback.1.in loopback.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/loopback.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
set(LOOPBACK_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/loopback)

install(TARGETS loopback EXPORT loopbackTargets RUNTIME DESTINATION ${LOOPBACK_BINDIR})
install(FILES README.md DESTINATION ${LOOPBACK_DOCDIR})
install(EXPORT loopbackTargets NAMESPACE loopback:: DESTINATION ${LOOPBACK_CMAKEDIR})
configure_package_config_file(cmake/loopbackConfig.cmake.in loopbackConfig.cmake
                              INSTALL_DESTINATION ${LOOPBACK_CMAKEDIR})
# The package holds only a program, so a consumer's pointer size does not
# matter: a 64-bit build may use the 32-bit Windows program.
write_basic_package_version_file(loopbackConfigVersion.cmake COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/loopbackConfig.cmake ${PROJECT_BINARY_DIR}/loopbackConfigVersion.cmake
        DESTINATION ${LOOPBACK_CMAKEDIR})

set(CPACK_PACKAGE_VENDOR "loopback developers")
set(CPACK_PACKAGE_CONTACT "loopback developers <loopback@localhost>")
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  # The program is linked statically: it depends on no shared library.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()
include(CPack)
