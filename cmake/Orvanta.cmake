# Build helpers shared by every subsystem folder.

# Our own code builds with warnings as errors; third-party code does not. g++ 12
# reports known false positives from inlined standard-library string code at -O2
# (restrict, array-bounds, stringop-*): they stay visible but do not fail a build.
# clang (fuzz and thread-sanitizer builds) knows no restrict or stringop-* option.
function(orvanta_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-error=deprecated-declarations)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-error=restrict -Wno-error=array-bounds
      -Wno-error=stringop-overflow -Wno-error=stringop-overread)
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/Layering.cmake)

# The product libraries other than the engine can be compiled several files to
# a translation unit (a unity build), as the test programs are: their files
# spend most of their compile time parsing the same headers (the UI toolkit's,
# the engine's, the standard library's), which a batch parses once. The value
# is the number of files to a unit; 0 compiles every file on its own
# (`native-release`, which thus keeps each file compiling with only its own
# includes). The engine never joins (NO_UNITY): its signal-processing files
# carry per-file flags and its numbers are the renders'. A file's own helpers
# therefore carry names no other file of its library uses; a file that cannot
# share a unit says why beside its SKIP_UNITY_BUILD_INCLUSION.
set(ORVANTA_UNITY_LIBRARIES 0 CACHE STRING "Library source files compiled together in one translation unit (0: one a unit)")

# One static library per subsystem folder. Sources are picked up by pattern, so
# adding a file to a folder needs no edit here. Its include root offers that
# folder to the library and to what links it, nothing else (cmake/Layering.cmake).
function(orvanta_library name dir)
  cmake_parse_arguments(ARG "NO_UNITY" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
  foreach(_pattern IN LISTS ARG_EXCLUDE)
    list(FILTER _srcs EXCLUDE REGEX "${_pattern}")
  endforeach()
  set(_cpp ${_srcs})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(NOT _cpp)
    # Header-only so far.
    add_library(${name} INTERFACE)
    orvanta_include_root(${name} ${dir})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${_srcs})
  orvanta_include_root(${name} ${dir})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  orvanta_warnings(${name})
  if(ORVANTA_UNITY_LIBRARIES GREATER 0 AND NOT ARG_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVANTA_UNITY_LIBRARIES})
  endif()
endfunction()

# Every test program runs through cmake/run_test_program.sh, which judges it
# by its exit status and by GoogleTest's failure lines, never by a skip in
# its output: a failure always fails, an entry whose cases all skipped counts
# as skipped (exit 77), and every skipped case goes with its reason to the
# skip log (build/<preset>/skipped_cases.txt), which scripts/test.sh prints.
set(ORVANTA_SKIP_LOG ${CMAKE_BINARY_DIR}/skipped_cases.txt)
set(ORVANTA_RUN_TEST bash ${CMAKE_CURRENT_LIST_DIR}/run_test_program.sh ${ORVANTA_SKIP_LOG})
set(ORVANTA_SKIPPED_CODE 77)
set(ORVANTA_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Runs a Windows test program under wine with a prefix inside the build tree.
# The prefix is made once by the test `wine.prefix` (tests/CMakeLists.txt);
# the programs then run side by side in it. ORVANTA_WINE_RUN starts a test
# program once more when wine could not start it (cmake/run_under_wine.sh).
set(ORVANTA_WINE "/usr/lib/wine/wine64" CACHE FILEPATH "wine loader for the windows configuration's tests")
set(ORVANTA_WINE_RUN bash ${CMAKE_CURRENT_LIST_DIR}/run_under_wine.sh ${ORVANTA_WINE})
set(ORVANTA_WINE_ENV "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
function(orvanta_wine_test name)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ORVANTA_WINE_ENV}" FIXTURES_REQUIRED wine_prefix ${ARGN})
endfunction()
# `name` runs the test program `target` with `arguments` (a GoogleTest
# filter, say) under wine, judged as above.
function(orvanta_add_wine_test name target)
  add_test(NAME ${name} COMMAND ${ORVANTA_RUN_TEST} ${target} ${ORVANTA_WINE_RUN} $<TARGET_FILE:${target}> ${ARGN})
  orvanta_wine_test(${name} TIMEOUT 1200 SKIP_RETURN_CODE ${ORVANTA_SKIPPED_CODE})
endfunction()
# A caller may set ORVANTA_TEST_TIMEOUT (seconds a test case may take on
# Linux) for a suite whose cases are long; 600 otherwise. Natively each test
# suite is an entry of its own, <name>.<suite>, found in the program when
# ctest starts (cmake/TestSuites.cmake); suites named in ORVANTA_LONG_SUITES
# start first. Under wine the program is one entry, `arguments` passed on
# (tests/CMakeLists.txt gives the cases that open windows entries of their
# own). Cases that match ORVANTA_TEST_LEFT_OUT (a GoogleTest filter), where
# the caller sets it, run in entries of their own elsewhere, not here.
function(orvanta_add_test name target)
  if(WIN32)
    if(ORVANTA_TEST_LEFT_OUT)
      orvanta_add_wine_test(${name} ${target} --gtest_filter=-${ORVANTA_TEST_LEFT_OUT} ${ARGN})
    else()
      orvanta_add_wine_test(${name} ${target} ${ARGN})
    endif()
  else()
    if(NOT ORVANTA_TEST_TIMEOUT)
      set(ORVANTA_TEST_TIMEOUT 600)
    endif()
    set(_include ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
    file(GENERATE OUTPUT ${_include} CONTENT
"set(SUITES_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(SUITES_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
set(SUITES_NAME [==[${name}]==])
set(SUITES_JUDGE [==[${ORVANTA_RUN_TEST};${target}]==])
set(SUITES_LEFT_OUT [==[${ORVANTA_TEST_LEFT_OUT}]==])
set(SUITES_TIMEOUT ${ORVANTA_TEST_TIMEOUT})
set(SUITES_SKIP_CODE ${ORVANTA_SKIPPED_CODE})
set(SUITES_LONG [==[${ORVANTA_LONG_SUITES}]==])
include([==[${ORVANTA_CMAKE_DIR}/TestSuites.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
  endif()
endfunction()

# The engine's SIMD levels (engine/dsp/common/simd_level.h). The test program
# `target` runs the suites of `filter` once per level, as simd.`name`.<level>,
# with ORVANTA_SIMD capping the level the process runs at: natively, and
# under wine in the windows build. Where the processor lacks a level the
# engine falls back and those cases skip, saying why; the cases that still
# run there must pass, and a filter that runs no case fails.
set(ORVANTA_SIMD_LEVELS sse2 avx2 avx512)
function(orvanta_simd_level_tests name target filter)
  if(NOT TARGET ${target} OR ORVANTA_TESTS_ONLY_LABEL)
    return()
  endif()
  foreach(_level IN LISTS ORVANTA_SIMD_LEVELS)
    set(_test simd.${name}.${_level})
    if(WIN32)
      orvanta_add_wine_test(${_test} ${target} --gtest_filter=${filter})
      set_tests_properties(${_test} PROPERTIES ENVIRONMENT "${ORVANTA_WINE_ENV};ORVANTA_SIMD=${_level}")
    else()
      add_test(NAME ${_test} COMMAND ${ORVANTA_RUN_TEST} ${target} $<TARGET_FILE:${target}> --gtest_filter=${filter})
      set_tests_properties(${_test} PROPERTIES ENVIRONMENT ORVANTA_SIMD=${_level} TIMEOUT 600
                           SKIP_RETURN_CODE ${ORVANTA_SKIPPED_CODE})
    endif()
  endforeach()
endfunction()
