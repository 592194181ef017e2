# The asset part of vestral_context: the provider, and the table that tools/pack_assets generates
# from web/ into the build tree. Included from context/CMakeLists.txt, which adds
# VESTRAL_CONTEXT_ASSET_SOURCES to the library's sources and links VESTRAL_CONTEXT_ASSET_LIBS.
if(VESTRAL_PLATFORM STREQUAL "win32")
  # No libbrotlidec is built for mingw-w64: packaging/windows stands in for its interface.
  set(_vestral_brotli_decoder vestral_brotli_decode)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VESTRAL_BROTLIDEC REQUIRED IMPORTED_TARGET GLOBAL libbrotlidec)
  set(_vestral_brotli_decoder PkgConfig::VESTRAL_BROTLIDEC)
endif()

# vestral_pack_assets(<output .cpp> <folder> [<function name>]): generates <output> from every
# file under <folder> whenever one of them changes, appears or goes. The output must be compiled
# by a target of the calling directory.
function(vestral_pack_assets output folder)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${folder}/*")
  # Rewritten only when the list differs, so a removed file also regenerates the table.
  string(REPLACE ";" "\n" listing "${files}")
  file(WRITE "${output}.files.new" "${listing}\n")
  file(COPY_FILE "${output}.files.new" "${output}.files" ONLY_IF_DIFFERENT)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND pack_assets "${folder}" "${output}" ${ARGN}
    DEPENDS pack_assets ${files} "${output}.files"
    COMMENT "Packing the assets of ${folder}"
    VERBATIM)
endfunction()

cmake_path(SET _vestral_web_dir NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../web")
vestral_pack_assets("${CMAKE_CURRENT_BINARY_DIR}/embedded_assets.cpp" "${_vestral_web_dir}")

list(APPEND VESTRAL_CONTEXT_ASSET_SOURCES
  "${CMAKE_CURRENT_LIST_DIR}/assets.cpp"
  "${CMAKE_CURRENT_BINARY_DIR}/embedded_assets.cpp")
list(APPEND VESTRAL_CONTEXT_ASSET_LIBS ${_vestral_brotli_decoder} vestral_siphash)
