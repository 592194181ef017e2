# vestral_brotli_tables(<out.cpp>): writes the Brotli static dictionary and word transforms into
# <out.cpp> with make_tables.cpp, a tool for the build machine that reads them out of its
# libbrotlicommon. A native build makes the tool a target of its own; a cross build cannot run
# its own executables, so the tool is compiled with the build machine's compiler and run at
# configure time. The output must be compiled by a target of the calling directory.
set(_vestral_brotli_tables_source "${CMAKE_CURRENT_LIST_DIR}/make_tables.cpp")

function(vestral_brotli_tables output)
  set(source "${_vestral_brotli_tables_source}")
  if(CMAKE_CROSSCOMPILING)
    find_program(VESTRAL_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    find_program(VESTRAL_HOST_PKG_CONFIG NAMES pkg-config NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    # The toolchain points pkg-config at the target's libraries; the tool wants the build machine's.
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env --unset=PKG_CONFIG_LIBDIR --unset=PKG_CONFIG_PATH
              --unset=PKG_CONFIG_SYSROOT_DIR "${VESTRAL_HOST_PKG_CONFIG}" --cflags --libs libbrotlicommon
      OUTPUT_VARIABLE flags ERROR_VARIABLE error RESULT_VARIABLE status
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "libbrotlicommon of the build machine not found (libbrotli-dev): ${error}")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(tool "${CMAKE_CURRENT_BINARY_DIR}/brotli_make_tables_host")
    execute_process(
      COMMAND "${VESTRAL_HOST_CXX}" -std=c++17 -O1 "${source}" ${flags} -o "${tool}"
      ERROR_VARIABLE error RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "building ${source} for the build machine failed:\n${error}")
    endif()
    execute_process(COMMAND "${tool}" "${output}.new" ERROR_VARIABLE error RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "generating the Brotli tables failed: ${error}")
    endif()
    # Rewritten only when it differs, so a new configure does not rebuild the library.
    file(COPY_FILE "${output}.new" "${output}" ONLY_IF_DIFFERENT)
    file(REMOVE "${output}.new")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  else()
    if(NOT TARGET brotli_make_tables)
      find_package(PkgConfig REQUIRED)
      pkg_check_modules(VESTRAL_BROTLICOMMON REQUIRED IMPORTED_TARGET GLOBAL libbrotlicommon)
      add_executable(brotli_make_tables "${source}")
      target_link_libraries(brotli_make_tables PRIVATE PkgConfig::VESTRAL_BROTLICOMMON)
    endif()
    add_custom_command(
      OUTPUT "${output}"
      COMMAND brotli_make_tables "${output}"
      DEPENDS brotli_make_tables
      COMMENT "Generating the Brotli dictionary and transforms"
      VERBATIM)
  endif()
endfunction()
