# The filter-host shared library, the host kit every host program links, and
# rurizuvod_add_host, which builds one host program from its folder.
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

# The same entry points as an archive, for a host started once per message
# (the pipe filter): linked into the program with the C++ runtime, the
# program starts without loading and relocating C++ shared objects, which is
# most of what such a process costs beyond its work.
add_library(rurizuvod_filter_archive STATIC ${CMAKE_SOURCE_DIR}/src/filterhost/filter_exports.cpp)
target_link_libraries(rurizuvod_filter_archive PUBLIC rurizuvod_engine)

# The host kit: command texts, result records, spooling, the score header and
# descriptors, on nothing but the public header and base (scripts/check-floors).
file(GLOB HOSTKIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/hostkit/*.cpp)
add_library(rurizuvod_hostkit STATIC ${HOSTKIT_SOURCES})
target_include_directories(rurizuvod_hostkit PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(rurizuvod_hostkit PUBLIC rurizuvod_base)

# rurizuvod_add_host(PROGRAM FOLDER [LOADS_LIBRARY | STARTS_PER_MESSAGE] [NEEDS TARGET...])
# Builds PROGRAM from FOLDER/*.cpp: main.cpp makes the program, the other
# files the library PROGRAM-core, which the tests link too. Both link the host
# kit, the program kit and the filter library, except for a host that
# LOADS_LIBRARY itself with dlopen (the library's test host). A host that STARTS_PER_MESSAGE links
# the library's archive instead, and (outside sanitizer builds) the C++
# runtime statically: the same entry points, without the start-up cost of
# the shared objects. A host whose NEEDS are not all found is not built.
function(rurizuvod_add_host program folder)
  cmake_parse_arguments(PARSE_ARGV 2 HOST "LOADS_LIBRARY;STARTS_PER_MESSAGE" "" "NEEDS")
  foreach(need IN LISTS HOST_NEEDS)
    if(NOT TARGET ${need})
      message(STATUS "${need} not found: ${program} is not built")
      return()
    endif()
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(core ${program}-core)
  if(sources)
    add_library(${core} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${core} INTERFACE)
    set(scope INTERFACE)
  endif()
  get_filename_component(rooms ${folder} DIRECTORY)
  target_include_directories(${core} ${scope} ${CMAKE_SOURCE_DIR}/${rooms})
  target_link_libraries(${core} ${scope} rurizuvod_hostkit rurizuvod_programkit Threads::Threads ${HOST_NEEDS})
  if(HOST_LOADS_LIBRARY)
    target_link_libraries(${core} ${scope} ${CMAKE_DL_LIBS})
  elseif(HOST_STARTS_PER_MESSAGE)
    target_link_libraries(${core} ${scope} rurizuvod_filter_archive)
  else()
    target_link_libraries(${core} ${scope} rurizuvod_filter)
    set_property(GLOBAL APPEND PROPERTY RURIZUVOD_LINKED_HOSTS ${program})
  endif()
  add_executable(${program} ${CMAKE_SOURCE_DIR}/${folder}/main.cpp)
  target_link_libraries(${program} PRIVATE ${core})
  if(HOST_LOADS_LIBRARY)
    add_dependencies(${program} rurizuvod_filter)
  endif()
  if(HOST_STARTS_PER_MESSAGE)
    rurizuvod_static_runtime(${program})
  endif()
endfunction()
