# Extra system libraries of the engine.

# System mutexes: shm_open is in the C library from glibc 2.34 on, in librt before.
include(CheckCXXSymbolExists)
check_cxx_symbol_exists(shm_open "sys/mman.h" RURIZUVOD_SHM_OPEN_IN_LIBC)
if(NOT RURIZUVOD_SHM_OPEN_IN_LIBC)
  target_link_libraries(rurizuvod_engine PUBLIC rt)
endif()

# XML document service: pugixml for documents, libcurl for loads from addresses.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
find_package(CURL REQUIRED)
target_link_libraries(rurizuvod_engine PUBLIC PkgConfig::PUGIXML CURL::libcurl)
