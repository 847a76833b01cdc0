# Installing, and the package configuration that find_package(loopback)
# reads.  scripts/package makes the release's archives from the install
# tree; for it this also writes, into the build tree, the archive's name
# (release-name) and, for Linux, the Debian package's control file
# (debian/control).  The version is the project's.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(WIN32)
  # The zip's top: loopback.exe, the README and the license beside it.
  set(LOOPBACK_BINDIR .)
  set(LOOPBACK_DOCDIR .)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(platform windows-x64)
  else()
    set(platform windows-x86)
  endif()
else()
  set(LOOPBACK_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(LOOPBACK_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  # The man page bears the release's date: SOURCE_DATE_EPOCH's, which
  # string(TIMESTAMP) reads, or else the last commit's.
  # (The variable set here lasts only while configuring.)
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT epoch)
      message(FATAL_ERROR "no release date: set SOURCE_DATE_EPOCH, or build from a git clone")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
  string(TIMESTAMP LOOPBACK_DATE "%Y-%m-%d" UTC)
  configure_file(doc/loopback.1.in loopback.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/loopback.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The architecture, by Debian's name and by the archive's, from the
  # compiler's multiarch name (musl.cmake asked for it).
  set(arches x86_64-linux-gnu:amd64:x86_64 i386-linux-gnu:i386:i386 aarch64-linux-gnu:arm64:aarch64
             arm-linux-gnueabihf:armhf:armhf powerpc64le-linux-gnu:ppc64el:ppc64el s390x-linux-gnu:s390x:s390x)
  foreach(entry ${arches})
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 name)
    if(name STREQUAL LOOPBACK_MULTIARCH)
      list(GET entry 1 LOOPBACK_DEB_ARCH)
      list(GET entry 2 arch)
    endif()
  endforeach()
  if(NOT arch)
    message(FATAL_ERROR "no package name for the architecture ${LOOPBACK_MULTIARCH}")
  endif()
  set(platform linux-${arch})
  set(LOOPBACK_MAINTAINER "loopback developers <loopback@localhost>"
      CACHE STRING "The Debian package's maintainer: a release sets a real address")
  configure_file(pkg/control.in debian/control @ONLY)
endif()
file(WRITE ${PROJECT_BINARY_DIR}/release-name "loopback-${PROJECT_VERSION}-${platform}\n")
set(LOOPBACK_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/loopback)

install(TARGETS loopback EXPORT loopbackTargets RUNTIME DESTINATION ${LOOPBACK_BINDIR})
install(FILES README.md LICENSE DESTINATION ${LOOPBACK_DOCDIR})
install(EXPORT loopbackTargets NAMESPACE loopback:: DESTINATION ${LOOPBACK_CMAKEDIR})
configure_package_config_file(cmake/loopbackConfig.cmake.in loopbackConfig.cmake
                              INSTALL_DESTINATION ${LOOPBACK_CMAKEDIR})
# The package holds only a program, so a consumer's pointer size does not
# matter: a 64-bit build may use the 32-bit Windows program.
write_basic_package_version_file(loopbackConfigVersion.cmake COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/loopbackConfig.cmake ${PROJECT_BINARY_DIR}/loopbackConfigVersion.cmake
        DESTINATION ${LOOPBACK_CMAKEDIR})
