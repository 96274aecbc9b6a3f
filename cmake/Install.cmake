# Install rules: the programs, the filter-host library with its header and
# pkg-config file, the man pages, the milter's systemd unit, an example
# registry store and the Dovecot recipe's scripts, under the GNU install
# folders.
include(GNUInstallDirs)

# The installed programs: target, folder (BIN or SBIN: a daemon an
# administrator starts) and man page. A new program is one line here; one
# that was not built (the milter without libmilter) is left out.
set(RURIZUVOD_INSTALLED_PROGRAMS
  "rurizuvod BIN doc/rurizuvod.1"
  "rurizuvod-pipe BIN doc/rurizuvod-pipe.1"
  "rurizuvod-milter SBIN doc/rurizuvod-milter.8"
  "rurizuvod-learn BIN doc/rurizuvod-learn.1"
  "rurizuvod-dict BIN doc/rurizuvod-dict.1")

# Programs linked with the library find it without ldconfig when it goes
# somewhere the loader does not look by itself (/usr/local, a prefix under
# /opt), through a run path relative to the program, so `cmake --install
# --prefix` may move the tree; a system folder gets no run path, as Debian
# requires.
list(FIND CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" RURIZUVOD_LIBDIR_IS_SYSTEM)
get_property(RURIZUVOD_LINKED_HOSTS GLOBAL PROPERTY RURIZUVOD_LINKED_HOSTS)

foreach(entry IN LISTS RURIZUVOD_INSTALLED_PROGRAMS)
  string(REPLACE " " ";" fields "${entry}")
  list(GET fields 0 program)
  list(GET fields 1 folder)
  list(GET fields 2 page)
  if(NOT TARGET ${program})
    continue()
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_${folder}DIR})
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${CMAKE_SOURCE_DIR}/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  if(program IN_LIST RURIZUVOD_LINKED_HOSTS AND RURIZUVOD_LIBDIR_IS_SYSTEM EQUAL -1)
    file(RELATIVE_PATH library_from_program ${CMAKE_INSTALL_FULL_${folder}DIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${library_from_program}")
  endif()
endforeach()

# The Dovecot train-on-error recipe (README): its Sieve scripts, to copy into
# Dovecot's configuration and compile there, and the programs its Sieve pipe
# runs, used where they are (sieve_pipe_bin_dir).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/dovecot/rurizuvod-spam.sieve
              ${CMAKE_SOURCE_DIR}/packaging/dovecot/rurizuvod-ham.sieve
        DESTINATION ${CMAKE_INSTALL_DATADIR}/rurizuvod/dovecot)
foreach(side IN ITEMS spam ham)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/dovecot/rurizuvod-learn-${side}.in
                 ${CMAKE_BINARY_DIR}/sieve-pipe/rurizuvod-learn-${side} @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/sieve-pipe/rurizuvod-learn-${side} DESTINATION lib/rurizuvod/sieve-pipe)
endforeach()

install(TARGETS rurizuvod_filter LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/rurizuvod/filter.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rurizuvod)
configure_file(${CMAKE_SOURCE_DIR}/packaging/rurizuvod-filter.pc.in ${CMAKE_BINARY_DIR}/rurizuvod-filter.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/rurizuvod-filter.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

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
if(TARGET rurizuvod-milter)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/rurizuvod-milter.service
          DESTINATION ${RURIZUVOD_SYSTEMD_UNIT_DIR})
endif()

# The example store is documentation: the live store
# (/var/lib/rurizuvod/registry.reg) is state the programs write themselves.
install(FILES ${CMAKE_SOURCE_DIR}/examples/registry.reg DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
