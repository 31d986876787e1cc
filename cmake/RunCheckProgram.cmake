# Runs a program for ctest and judges it by its exit status and its output
# together:
#   cmake -DSTATUS=<exit status> -DEXPECT=<regular expression> -P RunCheckProgram.cmake <command> [arguments...]
# It passes when the program exits with STATUS, its output (standard output
# and error together) matches EXPECT, and no sanitizer reported anything: a
# crash or a report after the expected text fails, which ctest's
# PASS_REGULAR_EXPRESSION alone would let pass.

# The command follows the script's own path, which follows -P.
set(_command "")
set(_first -1)
math(EXPR _last "${CMAKE_ARGC} - 1")
foreach(_i RANGE ${_last})
  if(_first EQUAL -1 AND CMAKE_ARGV${_i} STREQUAL "-P")
    math(EXPR _first "${_i} + 2")
  elseif(_first GREATER 0 AND _i GREATER_EQUAL _first)
    list(APPEND _command "${CMAKE_ARGV${_i}}")
  endif()
endforeach()
if(NOT _command OR NOT DEFINED STATUS OR NOT DEFINED EXPECT)
  message(FATAL_ERROR "usage: cmake -DSTATUS=<n> -DEXPECT=<regex> -P RunCheckProgram.cmake <command> [arguments...]")
endif()

execute_process(COMMAND ${_command} OUTPUT_VARIABLE _output ERROR_VARIABLE _output RESULT_VARIABLE _status)
message("${_output}")

set(_faults "")
if(NOT "${_status}" STREQUAL "${STATUS}")
  list(APPEND _faults "it ended with ${_status}, not ${STATUS}")
endif()
if(NOT _output MATCHES "${EXPECT}")
  list(APPEND _faults "its output does not match: ${EXPECT}")
endif()
if(_output MATCHES "(Address|Undefined|Leak|Thread|Memory)Sanitizer|runtime error:")
  list(APPEND _faults "a sanitizer reported")
endif()
if(_faults)
  list(JOIN _faults "; " _faults)
  message(FATAL_ERROR "${_command}: ${_faults}")
endif()
