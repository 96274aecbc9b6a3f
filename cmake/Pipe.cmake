# rurizuvod-pipe: the pipe filter, a host of the engine through the public
# entry points of librurizuvod_filter.so.
if(NOT TARGET rurizuvod_filter)
  return()
endif()
file(GLOB PIPE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/pipe/*.cpp)
add_executable(rurizuvod-pipe ${PIPE_SOURCES})
target_include_directories(rurizuvod-pipe PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(rurizuvod-pipe PRIVATE rurizuvod_filter)
