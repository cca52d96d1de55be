# Install rules: the library with its soname and development links, the
# public headers, a pkg-config file, a CMake package (itunesdb::itunesdb),
# the CLI and its manual page. Works with `cmake --install --prefix` and
# with DESTDIR.
include(CMakePackageConfigHelpers)

set(ITDB_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/itunesdb)
set(ITDB_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The name consumers use, also inside this build.
add_library(itunesdb::itunesdb ALIAS itunesdb)

install(TARGETS itunesdb EXPORT itunesdb-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT Runtime
    NAMELINK_COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/include/itunesdb.h ${PROJECT_SOURCE_DIR}/include/itunesdb_host.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT Development)

# The installed itdb2m3u finds the library beside it, from any prefix: its
# RPATH is $ORIGIN and the way from the bin to the lib directory, unless
# the library goes into a directory the toolchain links from anyway (the
# system's, as a distribution's package installs it), which needs none.
file(RELATIVE_PATH ITDB_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(ITDB_SYSTEM_LIB_DIRS ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_C_IMPLICIT_LINK_DIRECTORIES}
                         ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
list(FIND ITDB_SYSTEM_LIB_DIRS "${CMAKE_INSTALL_FULL_LIBDIR}" ITDB_LIBDIR_IS_SYSTEM)
if(ITDB_LIBDIR_IS_SYSTEM EQUAL -1)
  set_target_properties(itdb2m3u PROPERTIES INSTALL_RPATH "$ORIGIN/${ITDB_BIN_TO_LIB}")
endif()

install(TARGETS itdb2m3u
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/doc/itdb2m3u.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT Runtime)

# CMake package. The config file finds its prefix from where it lies, so the
# installed tree can be moved.
install(EXPORT itunesdb-targets
  NAMESPACE itunesdb::
  FILE itunesdb-targets.cmake
  DESTINATION ${ITDB_CMAKE_PACKAGE_DIR}
  COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/itunesdb-config.cmake.in
  ${PROJECT_BINARY_DIR}/itunesdb-config.cmake
  INSTALL_DESTINATION ${ITDB_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/itunesdb-config-version.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/itunesdb-config.cmake
    ${PROJECT_BINARY_DIR}/itunesdb-config-version.cmake
  DESTINATION ${ITDB_CMAKE_PACKAGE_DIR}
  COMPONENT Development)

# pkg-config file. Its prefix is the one given at install time
# (`cmake --install --prefix`), which may differ from the configured one, so
# the file is written when the install runs. Absolute GNUInstallDirs paths
# are kept as they are; relative ones hang from ${prefix} or ${exec_prefix}.
set(ITDB_PC_BASE_LIBDIR "\${exec_prefix}")
set(ITDB_PC_BASE_INCLUDEDIR "\${prefix}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ITDB_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(ITDB_PC_${dir} "${ITDB_PC_BASE_${dir}}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(ITDB_PC_FILE ${PROJECT_BINARY_DIR}/pkgconfig/libitunesdb.pc)
install(CODE "
  set(ITDB_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(ITDB_PC_LIBDIR [==[${ITDB_PC_LIBDIR}]==])
  set(ITDB_PC_INCLUDEDIR [==[${ITDB_PC_INCLUDEDIR}]==])
  set(PROJECT_DESCRIPTION [==[${PROJECT_DESCRIPTION}]==])
  set(PROJECT_VERSION [==[${PROJECT_VERSION}]==])
  configure_file([==[${CMAKE_CURRENT_LIST_DIR}/libitunesdb.pc.in]==] [==[${ITDB_PC_FILE}]==] @ONLY)
" COMPONENT Development)
install(FILES ${ITDB_PC_FILE}
  DESTINATION ${ITDB_PKGCONFIG_DIR}
  COMPONENT Development)
