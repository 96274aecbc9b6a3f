# The filter-host shared library and the small host program that drives it.
add_library(rurizuvod_filter SHARED ${CMAKE_SOURCE_DIR}/src/filterhost/filter_exports.cpp)
target_link_libraries(rurizuvod_filter PRIVATE rurizuvod_engine)
# The SONAME (librurizuvod_filter.so.3) changes only when an entry point of
# include/rurizuvod/filter.h changes incompatibly; the file carries the release.
set_target_properties(rurizuvod_filter PROPERTIES
  OUTPUT_NAME rurizuvod_filter
  VERSION ${PROJECT_VERSION}
  SOVERSION 3
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_link_options(rurizuvod_filter PRIVATE -Wl,--exclude-libs,ALL)

file(GLOB HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/filterhost/*.cpp)
if(HOST_SOURCES)
  add_executable(rurizuvod-filterhost ${HOST_SOURCES})
  target_include_directories(rurizuvod-filterhost PRIVATE ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(rurizuvod-filterhost PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
  add_dependencies(rurizuvod-filterhost rurizuvod_filter)
endif()
