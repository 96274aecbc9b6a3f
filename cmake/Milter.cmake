# rurizuvod-milter: the milter daemon, a host of the filter library through
# its public C entry points, on Debian's libmilter.
find_library(MILTER_LIBRARY milter)
find_path(MILTER_INCLUDE_DIR libmilter/mfapi.h)
if(NOT MILTER_LIBRARY OR NOT MILTER_INCLUDE_DIR)
  message(STATUS "libmilter not found (Debian: libmilter-dev): rurizuvod-milter is not built")
  return()
endif()

file(GLOB MILTER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/milter/*.cpp)
list(FILTER MILTER_SOURCES EXCLUDE REGEX "/milter/main\\.cpp$")

# Everything but main, so the tests can use the pieces.
add_library(rurizuvod_milter_core STATIC ${MILTER_SOURCES})
target_include_directories(rurizuvod_milter_core PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include
                           ${MILTER_INCLUDE_DIR})
target_link_libraries(rurizuvod_milter_core PUBLIC rurizuvod_filter ${MILTER_LIBRARY} Threads::Threads)

add_executable(rurizuvod-milter ${CMAKE_SOURCE_DIR}/src/milter/main.cpp)
target_link_libraries(rurizuvod-milter PRIVATE rurizuvod_milter_core)
