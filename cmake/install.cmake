# Installing, and the package configuration that find_package(loopback)
# reads.  scripts/package makes the release's archives from the install
# tree; for it this also writes, into the build tree, the archive's name
# (release-name) and, for Linux, the Debian package's control file
# (debian/control).  The version is the project's.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The release's platform: the preset's, else this compiler's (Debian's
# multiarch name, which musl.cmake asked for).
include(${PROJECT_SOURCE_DIR}/cmake/platforms.cmake)
if(LOOPBACK_PLATFORM)
  loopback_platform(PLATFORM "${LOOPBACK_PLATFORM}" release)
elseif(WIN32)
  loopback_platform(TRIPLE "${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32" release)
else()
  loopback_platform(MULTIARCH "${LOOPBACK_MULTIARCH}" release)
endif()
if(NOT release_PLATFORM)
  message(STATUS "loopback: no platform of cmake/platforms.txt is this compiler's, so no release "
                 "package can be made from this tree")
endif()

if(WIN32)
  # The zip's top: loopback.exe, the README and the license beside it.
  set(LOOPBACK_BINDIR .)
  set(LOOPBACK_DOCDIR .)
else()
  set(LOOPBACK_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(LOOPBACK_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  # The man page bears the release's date: SOURCE_DATE_EPOCH's, which
  # string(TIMESTAMP) reads, or else that of the newest entry of NEWS.
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    string(TIMESTAMP LOOPBACK_DATE "%Y-%m-%d" UTC)
  else()
    include(${PROJECT_SOURCE_DIR}/cmake/news.cmake)
    loopback_news(entries)
    list(GET entries 0 newest)
    string(REGEX REPLACE ".* " "" LOOPBACK_DATE "${newest}")
  endif()
  include(${PROJECT_SOURCE_DIR}/cmake/outcomes.cmake)
  loopback_statuses_man(LOOPBACK_EXIT_STATUS)
  configure_file(doc/loopback.1.in loopback.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/loopback.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  if(release_DEBARCH)
    set(LOOPBACK_DEB_ARCH ${release_DEBARCH})
    set(LOOPBACK_MAINTAINER "loopback developers <loopback@localhost>"
        CACHE STRING "The Debian package's maintainer: a release sets a real address")
    configure_file(pkg/control.in debian/control @ONLY)
  endif()
endif()
if(release_PLATFORM)
  file(WRITE ${PROJECT_BINARY_DIR}/release-name "loopback-${PROJECT_VERSION}-${release_PLATFORM}\n")
endif()
set(LOOPBACK_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/loopback)

install(TARGETS loopback EXPORT loopbackTargets RUNTIME DESTINATION ${LOOPBACK_BINDIR})
install(FILES README.md LICENSE doc/outcomes.md DESTINATION ${LOOPBACK_DOCDIR})
install(EXPORT loopbackTargets NAMESPACE loopback:: DESTINATION ${LOOPBACK_CMAKEDIR})
configure_package_config_file(cmake/loopbackConfig.cmake.in loopbackConfig.cmake
                              INSTALL_DESTINATION ${LOOPBACK_CMAKEDIR})
# The package holds only a program, so a consumer's pointer size does not
# matter: a 64-bit build may use the 32-bit Windows program.
write_basic_package_version_file(loopbackConfigVersion.cmake COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/loopbackConfig.cmake ${PROJECT_BINARY_DIR}/loopbackConfigVersion.cmake
        DESTINATION ${LOOPBACK_CMAKEDIR})
