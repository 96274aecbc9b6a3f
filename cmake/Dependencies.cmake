# Libraries the engine links against.

# XML document service: pugixml for documents, libcurl for loads from addresses.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
find_package(CURL REQUIRED)
target_link_libraries(rurizuvod_engine PUBLIC PkgConfig::PUGIXML CURL::libcurl)
