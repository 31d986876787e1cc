# Checks the floors the README's Layout table states: a folder includes only
# its own headers and those of the folders listed above it there. The table's
# rows, in order, are the floors; a file belongs to the longest folder of the
# table its path starts with (plugin/core/ before plugin/), and so does each
# header it includes by a path from the top folder ("engine/param_table.h").
# Headers the table does not name (the system's, third-party, a file's
# neighbours by bare name) are not checked. Fails with every include that
# reaches up.
#   cmake -DSOURCE_DIR=<repo> -P CheckLayering.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayering: SOURCE_DIR names the repository")
endif()

# The floors: each "| `folder/` |" row of the README's tables, in order.
file(STRINGS ${SOURCE_DIR}/README.md _rows REGEX "^\\| `[a-z_]+(/[a-z_]+)*/` \\|")
set(_floors "")
foreach(_row IN LISTS _rows)
  string(REGEX MATCH "^\\| `([a-z_/]+)/` \\|" _match "${_row}")
  list(APPEND _floors "${CMAKE_MATCH_1}")
endforeach()
list(LENGTH _floors _count)
if(_count LESS 5)
  message(FATAL_ERROR "CheckLayering: the README's Layout table lists ${_count} folders: ${_floors}")
endif()

# The floor of a path from the top folder: the index of the longest folder of
# the table it lies in, -1 for none.
function(floor_of path out)
  set(_best -1)
  set(_bestLength 0)
  set(_index 0)
  foreach(_floor IN LISTS _floors)
    string(LENGTH "${_floor}/" _length)
    string(SUBSTRING "${path}" 0 ${_length} _head)
    if(_head STREQUAL "${_floor}/" AND _length GREATER _bestLength)
      set(_best ${_index})
      set(_bestLength ${_length})
    endif()
    math(EXPR _index "${_index} + 1")
  endforeach()
  set(${out} ${_best} PARENT_SCOPE)
endfunction()

set(_violations "")
set(_checked 0)
foreach(_floor IN LISTS _floors)
  file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${_floor}/*.h ${SOURCE_DIR}/${_floor}/*.hpp ${SOURCE_DIR}/${_floor}/*.inc
       ${SOURCE_DIR}/${_floor}/*.c ${SOURCE_DIR}/${_floor}/*.cpp)
  foreach(_file IN LISTS _files)
    # Each file once, under its own (longest) floor.
    floor_of("${_file}" _own)
    list(GET _floors ${_own} _ownFloor)
    if(NOT _ownFloor STREQUAL _floor)
      continue()
    endif()
    math(EXPR _checked "${_checked} + 1")
    file(STRINGS ${SOURCE_DIR}/${_file} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(_line IN LISTS _includes)
      string(REGEX MATCH "\"([^\"]+)\"" _match "${_line}")
      set(_header "${CMAKE_MATCH_1}")
      floor_of("${_header}" _reached)
      if(_reached GREATER _own)
        list(GET _floors ${_reached} _reachedFloor)
        list(APPEND _violations "${_file}: includes \"${_header}\" of ${_reachedFloor}/, above ${_floor}/")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_violations)
  list(JOIN _violations "\n  " _text)
  message(FATAL_ERROR "includes that reach above their folder's floor (README, Layout):\n  ${_text}")
endif()
message(STATUS "layering: ${_checked} files include only their own and lower floors: ${_floors}")
