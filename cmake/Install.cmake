# Install rules: the programs, the filter-host library with its header and
# pkg-config file, the man pages, the milter's systemd unit and an example
# registry store, all under the GNU install folders.
include(GNUInstallDirs)

install(TARGETS rurizuvod RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET rurizuvod-pipe)
  install(TARGETS rurizuvod-pipe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# A daemon an administrator starts: sbin, with its page in section 8.
if(TARGET rurizuvod-milter)
  install(TARGETS rurizuvod-milter RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
endif()

# Programs linked with the library find it without ldconfig when it goes
# somewhere the loader does not look by itself (/usr/local, a prefix under
# /opt), through a run path relative to the program, so `cmake --install
# --prefix` may move the tree; a system folder gets no run path, as Debian
# requires.
list(FIND CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" RURIZUVOD_LIBDIR_IS_SYSTEM)
foreach(program IN ITEMS rurizuvod-pipe rurizuvod-milter)
  if(TARGET ${program} AND RURIZUVOD_LIBDIR_IS_SYSTEM EQUAL -1)
    set(program_dir ${CMAKE_INSTALL_FULL_BINDIR})
    if(program STREQUAL "rurizuvod-milter")
      set(program_dir ${CMAKE_INSTALL_FULL_SBINDIR})
    endif()
    file(RELATIVE_PATH library_from_program ${program_dir} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${library_from_program}")
  endif()
endforeach()

if(TARGET rurizuvod_filter)
  install(TARGETS rurizuvod_filter LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/include/rurizuvod/filter.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rurizuvod)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/rurizuvod-filter.pc.in
                 ${CMAKE_BINARY_DIR}/rurizuvod-filter.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/rurizuvod-filter.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

install(FILES ${CMAKE_SOURCE_DIR}/doc/rurizuvod.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET rurizuvod-pipe)
  install(FILES ${CMAKE_SOURCE_DIR}/doc/rurizuvod-pipe.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET rurizuvod-milter AND EXISTS ${CMAKE_SOURCE_DIR}/doc/rurizuvod-milter.8)
  install(FILES ${CMAKE_SOURCE_DIR}/doc/rurizuvod-milter.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
endif()

# systemd's own folder for units of a /usr install (/lib/systemd/system on
# Debian 12), else the prefix's lib/systemd/system, where systemd also looks
# for /usr/local.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_get_variable(RURIZUVOD_SYSTEMD_DEFAULT systemd systemdsystemunitdir)
  endif()
  if(NOT RURIZUVOD_SYSTEMD_DEFAULT)
    set(RURIZUVOD_SYSTEMD_DEFAULT /lib/systemd/system)
  endif()
else()
  set(RURIZUVOD_SYSTEMD_DEFAULT ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
endif()
set(RURIZUVOD_SYSTEMD_UNIT_DIR "${RURIZUVOD_SYSTEMD_DEFAULT}" CACHE PATH "Where the milter's systemd unit goes")
if(TARGET rurizuvod-milter AND EXISTS ${CMAKE_SOURCE_DIR}/packaging/rurizuvod-milter.service)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/rurizuvod-milter.service
          DESTINATION ${RURIZUVOD_SYSTEMD_UNIT_DIR})
endif()

# The example store is documentation: the live store
# (/var/lib/rurizuvod/registry.reg) is state the programs write themselves.
install(FILES ${CMAKE_SOURCE_DIR}/examples/registry.reg DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
