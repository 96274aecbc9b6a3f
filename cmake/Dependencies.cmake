# Extra system libraries of the engine.

# System mutexes: shm_open is in the C library from glibc 2.34 on, in librt before.
include(CheckCXXSymbolExists)
check_cxx_symbol_exists(shm_open "sys/mman.h" RURIZUVOD_SHM_OPEN_IN_LIBC)
if(NOT RURIZUVOD_SHM_OPEN_IN_LIBC)
  target_link_libraries(rurizuvod_engine PUBLIC rt)
endif()

# XML document service: pugixml for documents, libcurl for loads from addresses.
# libcurl is opened at run time on the first fetch, so only its header is used
# here; the programs do not link it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
find_package(CURL REQUIRED)
target_include_directories(rurizuvod_engine PRIVATE ${CURL_INCLUDE_DIRS})
target_include_directories(rurizuvod_engine PUBLIC ${PUGIXML_INCLUDE_DIRS})
target_link_libraries(rurizuvod_engine PUBLIC ${CMAKE_DL_LIBS})

# rurizuvod_link_library(ARCHIVE_NAME IMPORTED_TARGET [PUBLIC|PRIVATE])
# Links a system library into the engine: its shared object, except for a
# program marked RURIZUVOD_STATIC_RUNTIME (a host started once per message,
# see rurizuvod_add_host), which takes its archive when there is one and so
# loads and relocates one shared object less at every start.
function(rurizuvod_link_library archive imported scope)
  string(MAKE_C_IDENTIFIER "RURIZUVOD_ARCHIVE_${archive}" found)
  find_library(${found} NAMES ${archive})
  if(${found})
    target_link_libraries(rurizuvod_engine ${scope}
      "$<IF:$<BOOL:$<TARGET_PROPERTY:RURIZUVOD_STATIC_RUNTIME>>,${${found}},${imported}>")
  else()
    target_link_libraries(rurizuvod_engine ${scope} ${imported})
  endif()
endfunction()
# Marks a program that starts once per message (a delivery rule's -s, a
# pipe filter, a learner run from a mail rule): the system libraries go in
# as archives and the C++ runtime with them, so a start loads only the C
# library. Sanitizer builds keep the shared runtime the sanitizers need.
function(rurizuvod_static_runtime program)
  if(NOT RURIZUVOD_SANITIZE)
    set_target_properties(${program} PROPERTIES RURIZUVOD_STATIC_RUNTIME ON)
    target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

rurizuvod_link_library(libpugixml.a PkgConfig::PUGIXML PUBLIC)

# The LMDB dictionary form (Debian: liblmdb-dev) and the digest of learned
# messages (SHA-256 from nettle, Debian: nettle-dev).
pkg_check_modules(LMDB REQUIRED IMPORTED_TARGET lmdb)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
target_include_directories(rurizuvod_engine PUBLIC ${LMDB_INCLUDE_DIRS})
rurizuvod_link_library(liblmdb.a PkgConfig::LMDB PUBLIC)
target_include_directories(rurizuvod_engine PUBLIC ${NETTLE_INCLUDE_DIRS})
rurizuvod_link_library(libnettle.a PkgConfig::NETTLE PUBLIC)

# Registered domains of link hosts: the Public Suffix List built into libpsl
# (Debian: libpsl-dev for its header, libpsl5 at run time). It is opened at
# its first use, not linked (its archive would need libidn2 and libunistring as
# archives too, which Debian does not ship), so the programs start without it.
pkg_check_modules(PSL REQUIRED libpsl)
target_include_directories(rurizuvod_engine PRIVATE ${PSL_INCLUDE_DIRS})

# The milter's libmilter (Debian: libmilter-dev); without it the milter is
# not built.
find_library(MILTER_LIBRARY milter)
find_path(MILTER_INCLUDE_DIR libmilter/mfapi.h)
if(MILTER_LIBRARY AND MILTER_INCLUDE_DIR)
  add_library(Libmilter::Libmilter UNKNOWN IMPORTED)
  set_target_properties(Libmilter::Libmilter PROPERTIES
    IMPORTED_LOCATION ${MILTER_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${MILTER_INCLUDE_DIR})
else()
  message(STATUS "libmilter not found (Debian: libmilter-dev)")
endif()

# Dictionaries kept in Redis: hiredis (Debian: libhiredis-dev), and the
# server-side script, built into the engine with the SHA-1 EVALSHA names it by.
pkg_check_modules(HIREDIS REQUIRED IMPORTED_TARGET hiredis)
target_include_directories(rurizuvod_engine PRIVATE ${HIREDIS_INCLUDE_DIRS})
rurizuvod_link_library(libhiredis.a PkgConfig::HIREDIS PRIVATE)
set(RURIZUVOD_REDIS_SCRIPT_FILE ${CMAKE_SOURCE_DIR}/src/persistence/forms/redis/redis_dictionary.lua)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${RURIZUVOD_REDIS_SCRIPT_FILE}
             ${CMAKE_SOURCE_DIR}/src/persistence/forms/redis/redis_script.h.in)
file(READ ${RURIZUVOD_REDIS_SCRIPT_FILE} RURIZUVOD_REDIS_SCRIPT)
string(SHA1 RURIZUVOD_REDIS_SCRIPT_SHA1 "${RURIZUVOD_REDIS_SCRIPT}")
configure_file(${CMAKE_SOURCE_DIR}/src/persistence/forms/redis/redis_script.h.in
               ${CMAKE_BINARY_DIR}/generated/persistence/forms/redis/redis_script.h @ONLY)
target_include_directories(rurizuvod_engine PUBLIC ${CMAKE_BINARY_DIR}/generated)
