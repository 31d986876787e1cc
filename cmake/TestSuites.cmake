# Read by ctest (a test program's entries, tests/CMakeLists.txt): lists the
# cases of a GoogleTest program and gives each test suite one entry,
# <name>.<suite>, that runs the suite's cases in one process through the judge
# (cmake/run_test_program.sh). A process per case cost more in starting the
# program under the sanitizers than most cases take; a suite's entry still
# names every case that failed or skipped, and the judge's output lists them.
#
# Set by the caller: SUITES_PROGRAM (the program), SUITES_LIST (the list kept
# between runs), SUITES_NAME, SUITES_JUDGE (the judge's command, a list, to
# which the entry's seconds and the command are added), SUITES_LEFT_OUT (a
# GoogleTest filter of cases run elsewhere, or empty), SUITES_BASE and
# SUITES_CASE (an entry's allowance in seconds: the base, and so much per
# case), SUITES_MOST (the most an entry gets that way), SUITES_SKIP_CODE,
# SUITES_LONG (suites known to run long, as Suite=seconds, the longest first:
# each gets its own allowance, and they start first, in that order, when
# ctest has no times of its own yet, as on a fresh clone) and SUITES_OPTIMISED
# (an optimised build without sanitizers).
#
# The allowance is a few times what an entry takes under the sanitizers on a
# machine of two processors running two entries at once: the judge stops an
# entry that runs longer and names the case it was in, so a hang fails within
# minutes. ctest's own timeout, a minute later, backs the judge up.
#
# The list is made again whenever the program, these settings or this file
# is newer than it. A disabled case keeps an entry of its own: ctest reports
# it as disabled, except in an optimised build, where such cases (too slow
# under the sanitizers) run.

if(NOT EXISTS "${SUITES_PROGRAM}")
  add_test("${SUITES_NAME}_NOT_BUILT" "${SUITES_NAME}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${SUITES_LIST}" OR NOT "${SUITES_LIST}" IS_NEWER_THAN "${SUITES_PROGRAM}"
   OR NOT "${SUITES_LIST}" IS_NEWER_THAN "${SUITES_SETTINGS}"
   OR NOT "${SUITES_LIST}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
  set(_args --gtest_list_tests --gtest_also_run_disabled_tests)
  if(SUITES_LEFT_OUT)
    list(APPEND _args "--gtest_filter=-${SUITES_LEFT_OUT}")
  endif()
  get_filename_component(_dir "${SUITES_PROGRAM}" DIRECTORY)
  execute_process(COMMAND "${SUITES_PROGRAM}" ${_args} WORKING_DIRECTORY "${_dir}" TIMEOUT 120
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _code)
  if(NOT _code EQUAL 0)
    # An entry that fails with what the program said, rather than no entry.
    add_test("${SUITES_NAME}_NOT_LISTED" "${SUITES_PROGRAM}" ${_args})
    return()
  endif()
  # "Suite." lines, then "  Case" lines; a parameterised case's value follows
  # its name after "#", a typed suite's type after its name likewise.
  string(REPLACE ";" "\\;" _out "${_out}")
  string(REPLACE "\n" ";" _lines "${_out}")
  set(_suites "")
  set(_disabled "")
  set(_suite "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([^ #]+)\\.")
      set(_suite "${CMAKE_MATCH_1}")
      set(_count_${_suite} 0)
      list(APPEND _suites "${_suite}")
    elseif(_line MATCHES "^  ([^ #]+)" AND _suite)
      set(_case "${CMAKE_MATCH_1}")
      if(_case MATCHES "^DISABLED_" OR _suite MATCHES "(^|/)DISABLED_")
        list(APPEND _disabled "${_suite}.${_case}")
      else()
        math(EXPR _count_${_suite} "${_count_${_suite}} + 1")
      endif()
    endif()
  endforeach()
  set(_judge "")
  foreach(_part IN LISTS SUITES_JUDGE)
    string(APPEND _judge " [==[${_part}]==]")
  endforeach()
  set(_long_names "")
  foreach(_long IN LISTS SUITES_LONG)
    if(NOT _long MATCHES "^([A-Za-z0-9_]+)=([0-9]+)$")
      message(FATAL_ERROR "${_long}: a long suite is given as Suite=seconds")
    endif()
    list(APPEND _long_names "${CMAKE_MATCH_1}")
    set(_long_seconds_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endforeach()
  set(_script "")
  foreach(_suite IN LISTS _suites)
    if(_count_${_suite} EQUAL 0)
      continue()
    endif()
    set(_filter "${_suite}.*")
    if(SUITES_LEFT_OUT)
      string(APPEND _filter "-${SUITES_LEFT_OUT}")
    endif()
    # A parameterised suite is named by its instantiation too
    # ("Levels/SineRunLanes"), a typed one by its type ("Lanes/0").
    string(REGEX REPLACE "/[0-9]+$" "" _plain "${_suite}")
    string(REGEX REPLACE "^[^/]*/" "" _plain "${_plain}")
    list(FIND _long_names "${_plain}" _rank)
    if(_rank GREATER_EQUAL 0)
      math(EXPR _cost "100000 - 1000 * ${_rank}")
      set(_seconds ${_long_seconds_${_plain}})
    else()
      set(_cost ${_count_${_suite}})
      math(EXPR _seconds "${SUITES_BASE} + ${SUITES_CASE} * ${_count_${_suite}}")
      if(_seconds GREATER SUITES_MOST)
        set(_seconds ${SUITES_MOST})
      endif()
    endif()
    math(EXPR _timeout "${_seconds} + 60")
    string(APPEND _script "add_test([==[${SUITES_NAME}.${_suite}]==]${_judge} ${_seconds} "
                          "[==[${SUITES_PROGRAM}]==] [==[--gtest_filter=${_filter}]==])\n"
                          "set_tests_properties([==[${SUITES_NAME}.${_suite}]==] PROPERTIES "
                          "WORKING_DIRECTORY [==[${_dir}]==] TIMEOUT ${_timeout} COST ${_cost} "
                          "SKIP_RETURN_CODE ${SUITES_SKIP_CODE})\n")
  endforeach()
  foreach(_case IN LISTS _disabled)
    if(SUITES_OPTIMISED)
      math(EXPR _timeout "${SUITES_MOST} + 60")
      string(APPEND _script "add_test([==[${SUITES_NAME}.${_case}]==]${_judge} ${SUITES_MOST} "
                            "[==[${SUITES_PROGRAM}]==] [==[--gtest_filter=${_case}]==] "
                            "--gtest_also_run_disabled_tests)\n"
                            "set_tests_properties([==[${SUITES_NAME}.${_case}]==] PROPERTIES "
                            "WORKING_DIRECTORY [==[${_dir}]==] TIMEOUT ${_timeout} "
                            "SKIP_RETURN_CODE ${SUITES_SKIP_CODE})\n")
    else()
      string(APPEND _script "add_test([==[${SUITES_NAME}.${_case}]==] [==[${SUITES_PROGRAM}]==] "
                            "[==[--gtest_filter=${_case}]==] --gtest_also_run_disabled_tests)\n"
                            "set_tests_properties([==[${SUITES_NAME}.${_case}]==] PROPERTIES DISABLED TRUE)\n")
    endif()
  endforeach()
  file(WRITE "${SUITES_LIST}" "${_script}")
endif()
include("${SUITES_LIST}")
