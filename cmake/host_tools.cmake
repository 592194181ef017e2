# What a cross-build borrows from the machine that runs it: tools/ built with the host's
# compiler, its pack_assets imported under the same target name the native build defines, and
# nlohmann-json's headers (header-only, so the host's copy serves any target) without the rest
# of the host's /usr/include.
include(ExternalProject)

set(_vestral_host_tools ${CMAKE_BINARY_DIR}/host_tools)
set(_vestral_host_pack_assets ${_vestral_host_tools}/pack_assets/pack_assets${CMAKE_HOST_EXECUTABLE_SUFFIX})
ExternalProject_Add(vestral_host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools
  BINARY_DIR ${_vestral_host_tools}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON  # its own build decides what is out of date
  BUILD_BYPRODUCTS ${_vestral_host_pack_assets})
add_executable(pack_assets IMPORTED GLOBAL)
set_target_properties(pack_assets PROPERTIES IMPORTED_LOCATION ${_vestral_host_pack_assets})
add_dependencies(pack_assets vestral_host_tools)

set(_vestral_json_header /usr/include/nlohmann/json.hpp)
if(NOT EXISTS ${_vestral_json_header})
  message(FATAL_ERROR "the cross-build takes nlohmann-json from the host: install nlohmann-json3-dev")
endif()
set(_vestral_json_dir ${CMAKE_BINARY_DIR}/host_json)
file(MAKE_DIRECTORY ${_vestral_json_dir}/include)
file(CREATE_LINK /usr/include/nlohmann ${_vestral_json_dir}/include/nlohmann SYMBOLIC)
file(WRITE ${_vestral_json_dir}/nlohmann_jsonConfig.cmake
"if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_vestral_json_dir}/include)
endif()
")
file(READ ${_vestral_json_header} _vestral_json_head LIMIT 4096)
string(REGEX MATCH "version ([0-9]+\\.[0-9]+\\.[0-9]+)" _ "${_vestral_json_head}")
file(WRITE ${_vestral_json_dir}/nlohmann_jsonConfigVersion.cmake
"set(PACKAGE_VERSION ${CMAKE_MATCH_1})
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
")
set(nlohmann_json_DIR ${_vestral_json_dir} CACHE PATH "nlohmann-json's package folder" FORCE)
