# The fuzz targets (included from fuzz/CMakeLists.txt, or by run_all.sh once the top level has
# been read). Built only with clang: configure a build of their own with CC=clang-16
# CXX=clang++-16 -DVESTRAL_FUZZ=ON. Every library they link is instrumented for coverage and
# built with AddressSanitizer and UndefinedBehaviorSanitizer.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(STATUS "fuzz targets skipped: they need clang, not ${CMAKE_CXX_COMPILER_ID}")
  return()
endif()

# libstdc++ 12 offers std::expected only when the compiler reports C++20 concepts in full;
# clang 16 implements what <expected> uses but still reports the older value.
include(CheckCXXSourceCompiles)
set(_expected_probe "#include <expected>\nint main() { std::expected<int, int> e(1); return *e - 1; }")
check_cxx_source_compiles("${_expected_probe}" VESTRAL_FUZZ_EXPECTED_PLAIN)
set(VESTRAL_FUZZ_CONCEPTS_FLAGS)
if(NOT VESTRAL_FUZZ_EXPECTED_PLAIN)
  set(CMAKE_REQUIRED_FLAGS "-std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L")
  check_cxx_source_compiles("${_expected_probe}" VESTRAL_FUZZ_EXPECTED_WITH_CONCEPTS)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT VESTRAL_FUZZ_EXPECTED_WITH_CONCEPTS)
    message(WARNING "fuzz targets skipped: ${CMAKE_CXX_COMPILER} has no usable std::expected (clang 16 or later is needed)")
    return()
  endif()
  set(VESTRAL_FUZZ_CONCEPTS_FLAGS -U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined)
endif()

set(_fuzz_dir "${CMAKE_CURRENT_LIST_DIR}")
set(VESTRAL_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

# Every C++ target of the project needs the std::expected flags to compile at all with clang.
function(_vestral_fuzz_all_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vestral_fuzz_all_targets("${sub}" sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()
_vestral_fuzz_all_targets("${CMAKE_SOURCE_DIR}" _all_targets)
foreach(t IN LISTS _all_targets)
  get_target_property(type ${t} TYPE)
  if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    target_compile_options(${t} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VESTRAL_FUZZ_CONCEPTS_FLAGS}>)
  endif()
  # A program of the tree (the asset packer above all) may link an instrumented library.
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${t} PRIVATE -fsanitize=fuzzer-no-link ${VESTRAL_FUZZ_SANITIZERS})
  endif()
endforeach()

# The libraries under test, and everything they link, carry coverage and sanitizers.
function(_vestral_fuzz_instrument target)
  get_property(done GLOBAL PROPERTY _vestral_fuzz_instrumented)
  if(target IN_LIST done)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY _vestral_fuzz_instrumented ${target})
  get_target_property(imported ${target} IMPORTED)
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(imported OR aliased)
    return()
  endif()
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link ${VESTRAL_FUZZ_SANITIZERS})
  get_target_property(links ${target} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    if(TARGET "${link}")
      _vestral_fuzz_instrument(${link})
    endif()
  endforeach()
endfunction()

set(VESTRAL_FUZZ_TARGETS)
function(vestral_add_fuzz_target name)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${VESTRAL_FUZZ_SANITIZERS}
                         $<$<COMPILE_LANGUAGE:CXX>:${VESTRAL_FUZZ_CONCEPTS_FLAGS}>)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer ${VESTRAL_FUZZ_SANITIZERS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
  # Object files reach the link through $<TARGET_OBJECTS> in a link interface, which brings no
  # build order with it.
  foreach(t IN LISTS _all_targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "OBJECT_LIBRARY")
      add_dependencies(${name} ${t})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VESTRAL_FUZZ_TARGETS ${name})
endfunction()

vestral_add_fuzz_target(web_address_fuzz ${_fuzz_dir}/web_address_fuzz.cpp)
target_link_libraries(web_address_fuzz PRIVATE vestral_url)

vestral_add_fuzz_target(asset_lookup_fuzz ${_fuzz_dir}/asset_lookup_fuzz.cpp)
target_link_libraries(asset_lookup_fuzz PRIVATE vestral_context_core)

vestral_add_fuzz_target(bridge_request_fuzz ${_fuzz_dir}/bridge_request_fuzz.cpp)
target_link_libraries(bridge_request_fuzz PRIVATE vestral_shell vestral_context)

vestral_add_fuzz_target(channel_message_fuzz ${_fuzz_dir}/channel_message_fuzz.cpp)
target_link_libraries(channel_message_fuzz PRIVATE vestral_shell vestral_context)

get_property(_fuzz_targets GLOBAL PROPERTY VESTRAL_FUZZ_TARGETS)
foreach(t IN LISTS _fuzz_targets)
  get_target_property(links ${t} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    if(TARGET "${link}")
      _vestral_fuzz_instrument(${link})
    endif()
  endforeach()
endforeach()
add_custom_target(fuzz_targets DEPENDS ${_fuzz_targets})
