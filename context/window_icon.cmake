# The window icon's sources and link needs, included by context/CMakeLists.txt.
# On Linux the 32-pixel PNG is compiled into the program and decoded with libpng; on
# Windows the icon comes from the executable's resources.
#
# Run as a script (cmake -DINPUT=<png> -DOUTPUT=<cpp> -P window_icon.cmake) it writes the
# C++ source that holds the PNG's bytes.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${INPUT} _hex HEX)
  string(LENGTH "${_hex}" _digits)
  math(EXPR _size "${_digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 _row)  # CMake regexes have no {n}
  string(REGEX REPLACE "(${_row})" "\\1\n  " _bytes "${_bytes}")
  file(WRITE ${OUTPUT}
"// Generated from icons/32x32.png at build time; do not edit.
#include <cstddef>
#include <cstdint>

namespace vestral {
extern const std::uint8_t kEmbeddedIconPng[] = {
  ${_bytes}
};
extern const std::size_t kEmbeddedIconPngSize = ${_size};
}  // namespace vestral
")
  return()
endif()

list(APPEND VESTRAL_CONTEXT_ICON_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/window_icon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_icon_${VESTRAL_PLATFORM}.cpp)

if(VESTRAL_PLATFORM STREQUAL "win32")
  list(APPEND VESTRAL_CONTEXT_ICON_LIBS vestral_runtime user32 gdi32)
else()
  find_package(PkgConfig REQUIRED)
  if(NOT TARGET PkgConfig::VESTRAL_ICON_PNG)
    pkg_check_modules(VESTRAL_ICON_PNG REQUIRED IMPORTED_TARGET GLOBAL libpng)
  endif()

  set(_vestral_icon_png ${CMAKE_CURRENT_LIST_DIR}/../icons/32x32.png)
  set(_vestral_icon_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_icon_png.cpp)
  add_custom_command(
    OUTPUT ${_vestral_icon_cpp}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${_vestral_icon_png} -DOUTPUT=${_vestral_icon_cpp}
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${_vestral_icon_png} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Embedding icons/32x32.png"
    VERBATIM)

  list(APPEND VESTRAL_CONTEXT_ICON_SOURCES ${_vestral_icon_cpp})
  list(APPEND VESTRAL_CONTEXT_ICON_LIBS PkgConfig::VESTRAL_ICON_PNG)
  unset(_vestral_icon_png)
  unset(_vestral_icon_cpp)
endif()
