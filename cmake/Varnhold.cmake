# Shared build helpers: every module declares itself with these, so warnings, include roots and
# test discovery are set in one place.

include(GNUInstallDirs)
# Where the installed package keeps its headers: includes read "engine/..." and "sdk/..." there too.
set(VARNHOLD_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/varnhold")

set(VARNHOLD_WARNINGS -Wall -Wextra -Werror)
# GCC 12 at -O3 reports "a" + std::to_string(i) as an overlapping memcpy inside libstdc++'s string
# operator+ (a known false positive, fixed in GCC 13): release builds failed on it everywhere. The
# same operator, inlined into other callers at -O3, is also taken for a copy past the largest
# object, a read past a small one, or out of bounds: those stay errors in the other builds.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND VARNHOLD_WARNINGS -Wno-restrict $<$<CONFIG:Release>:-Wno-stringop-overflow$<SEMICOLON>-Wno-stringop-overread$<SEMICOLON>-Wno-array-bounds>)
endif()

# The compiler cache when one is installed and none was chosen, and a faster linker than the
# default one when the system has it. Headers that every test program includes are parsed once
# into a precompiled header (see varnhold_test); the cache may keep such compiles only when told
# to look past the header's build time.
macro(varnhold_use_fast_tools)
  if(NOT DEFINED CMAKE_CXX_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_CXX_COMPILER_LAUNCHER})
    find_program(VARNHOLD_CCACHE ccache)
    if(VARNHOLD_CCACHE)
      set(CMAKE_C_COMPILER_LAUNCHER "${VARNHOLD_CCACHE}")
      set(CMAKE_CXX_COMPILER_LAUNCHER "${VARNHOLD_CCACHE}")
    endif()
  endif()
  foreach(lang C CXX)
    set(launcher "${CMAKE_${lang}_COMPILER_LAUNCHER}")
    list(LENGTH launcher length)
    if(length EQUAL 1)
      get_filename_component(launcher "${launcher}" NAME)
      if(launcher STREQUAL "ccache")
        list(PREPEND CMAKE_${lang}_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros)
      endif()
    endif()
  endforeach()
  include(CheckLinkerFlag)
  foreach(linker mold lld gold)
    check_linker_flag(CXX "-fuse-ld=${linker}" VARNHOLD_HAVE_LD_${linker})
    if(VARNHOLD_HAVE_LD_${linker})
      add_link_options("-fuse-ld=${linker}")
      break()
    endif()
  endforeach()
endmacro()

# Adds every direct child folder of DIR that has a CMakeLists.txt, so a new module needs no edit
# of a shared file. VARNHOLD_SKIP (a list of folder names such as "engine/render") leaves modules
# out of a local build while they are being written.
set(VARNHOLD_SKIP "" CACHE STRING "Module folders to leave out of the build")
function(varnhold_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${child}")
    if(rel IN_LIST VARNHOLD_SKIP)
      continue()
    endif()
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# The standard headers and the engine's scene and content declarations, which nearly every file
# of every library reaches: parsed once a build into a precompiled header instead of once a file.
# Only headers that configure nothing by macros belong here.
set(VARNHOLD_COMMON_HEADERS
  <algorithm> <any> <array> <chrono> <cmath> <coroutine> <cstdint> <cstring> <deque> <filesystem>
  <fstream> <functional> <list> <map> <memory> <optional> <set> <sstream> <string> <string_view>
  <typeindex> <unordered_map> <utility> <variant> <vector>
  "${CMAKE_SOURCE_DIR}/engine/core/world.h" "${CMAKE_SOURCE_DIR}/engine/content/component_registry.h"
  "${CMAKE_SOURCE_DIR}/engine/tween/tween.h" "${CMAKE_SOURCE_DIR}/engine/ui/graphic.h"
  "${CMAKE_SOURCE_DIR}/engine/ui/button.h")

# An object library NAME that only carries a precompiled header; the targets that take it with
# REUSE_FROM must compile with the same options. Made once, when the first target asks for it.
function(varnhold_pch_carrier name)
  set(source "${CMAKE_BINARY_DIR}/${name}.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT "// Carries a precompiled header.\n")
  add_library(${name} OBJECT "${source}")
endfunction()

function(varnhold_library_pch)
  if(TARGET varnhold_library_pch)
    return()
  endif()
  varnhold_pch_carrier(varnhold_library_pch)
  target_include_directories(varnhold_library_pch PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_options(varnhold_library_pch PRIVATE ${VARNHOLD_WARNINGS})
  target_precompile_headers(varnhold_library_pch PRIVATE ${VARNHOLD_COMMON_HEADERS})
endfunction()

# varnhold_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...]). A library of the engine layer
# or of the maker's library (engine/, sdk/) is also part of the installed package (VarnholdInstall.cmake).
function(varnhold_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "$<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>"
                                            "$<INSTALL_INTERFACE:${VARNHOLD_INSTALL_INCLUDEDIR}>")
  target_compile_options(${name} PRIVATE ${VARNHOLD_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  varnhold_library_pch()
  target_precompile_headers(${name} REUSE_FROM varnhold_library_pch)
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(rel MATCHES "^(engine|sdk)(/|$)")
    set_property(GLOBAL APPEND PROPERTY VARNHOLD_PACKAGE_LIBRARIES ${name})
    # Installed sanitizer builds need the sanitizer runtimes in whatever links them.
    if(VARNHOLD_SANITIZE)
      target_link_options(${name} INTERFACE "$<INSTALL_INTERFACE:-fsanitize=address,undefined>")
    endif()
  endif()
endfunction()

# What every test program compiles with: a precompiled header is only used by compiles whose
# options match the ones it was made with.
function(varnhold_test_settings name)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${VARNHOLD_WARNINGS})
  # Tests find fixtures and content through the source tree.
  target_compile_definitions(${name} PRIVATE VARNHOLD_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()

# The precompiled header all test programs share: the testing framework, the JSON library and the
# common headers above, parsed once a build instead of once a test file.
function(varnhold_test_pch)
  if(TARGET varnhold_test_pch)
    return()
  endif()
  varnhold_pch_carrier(varnhold_test_pch)
  varnhold_test_settings(varnhold_test_pch)
  target_link_libraries(varnhold_test_pch PRIVATE GTest::gmock GTest::gtest)
  target_precompile_headers(varnhold_test_pch PRIVATE
    <gmock/gmock.h> <gtest/gtest.h> <nlohmann/json.hpp> ${VARNHOLD_COMMON_HEADERS})
endfunction()

# varnhold_test(NAME SOURCES ... [DEPS ...] [USES_GPU_DRIVER] [LABEL L] [TIMEOUT S]): one GoogleTest
# executable, each test a ctest case. USES_GPU_DRIVER turns leak checking off for it: the system's
# OpenGL drivers keep allocations that they free only at process exit, in libraries LeakSanitizer
# cannot see into. LABEL tags its cases (the presets leave out "soak"); TIMEOUT is in seconds. A
# case that skips itself (GTEST_SKIP) is reported as skipped, not as passed.
function(varnhold_test name)
  if(NOT VARNHOLD_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "USES_GPU_DRIVER" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  set(test_props SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(ARG_USES_GPU_DRIVER)
    list(APPEND test_props ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  endif()
  if(ARG_LABEL)
    list(APPEND test_props LABELS "${ARG_LABEL}")
  endif()
  if(ARG_TIMEOUT)
    list(APPEND test_props TIMEOUT "${ARG_TIMEOUT}")
  endif()
  list(PREPEND test_props PROPERTIES)
  add_executable(${name} ${ARG_SOURCES})
  varnhold_test_settings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  # Each case runs in a process of its own: a position-dependent program skips relocating itself
  # at every start, a third of a small case's time under the sanitizers.
  target_link_options(${name} PRIVATE -no-pie)
  varnhold_test_pch()
  target_precompile_headers(${name} REUSE_FROM varnhold_test_pch)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST ${test_props})
endfunction()

# varnhold_benchmark(NAME SOURCES ... [DEPS ...]): a Google Benchmark program run by ./bench.sh.
function(varnhold_benchmark name)
  if(NOT VARNHOLD_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${VARNHOLD_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()
