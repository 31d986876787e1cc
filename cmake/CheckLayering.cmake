# Checks every product file's includes against what its library links (see
# cmake/Layering.cmake, which writes RULES when the build is configured).
# Each header a file includes by a path from the top folder
# ("engine/param_table.h") must lie in what the file's target sees: the paths
# it offers and those of the targets it links. The compiler already refuses
# such an include in a source file it compiles; here headers are held to
# their own library, not to whatever includes them.
#
# A file belongs to the target that compiles it, else to the target offering
# the longest path it lies in. A source no target here compiles, and a file
# no target offers (another platform's, or of a target this configuration
# leaves out), is held to its layer's row of the order instead. No product
# file includes by a path that climbs ("../"), which would pass by the
# include roots. Headers of the system and of third parties, and neighbours
# by bare name, are not checked. Fails with every include out of place.
#   cmake -DSOURCE_DIR=<repo> -DRULES=<include_rules.txt> -P CheckLayering.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT RULES)
  message(FATAL_ERROR "CheckLayering: SOURCE_DIR and RULES are needed")
endif()

# The rules, one a line, fields split by "|":
#   compiles|<file>|<target>    offers|<path>|<target>
#   sees|<target>|<paths>       layer|<folder>|<folders it may use, its own first>
#   checks|<file>|
file(STRINGS ${RULES} _rules)
set(_files "")
set(_compiled "")
set(_offered "")
set(_layers "")
foreach(_rule IN LISTS _rules)
  string(REPLACE "|" ";" _fields "${_rule}")
  list(GET _fields 0 _kind)
  list(GET _fields 1 _key)
  if(_kind STREQUAL "checks")
    list(APPEND _files ${_key})
    continue()
  endif()
  list(GET _fields 2 _value)
  string(REPLACE "," ";" _value "${_value}")
  if(_kind STREQUAL "compiles")
    list(APPEND _compiled ${_key})
    set(_target_${_key} ${_value})
  elseif(_kind STREQUAL "offers")
    list(APPEND _offered ${_key})
    set(_target_${_key} ${_value})
  elseif(_kind STREQUAL "sees")
    set(_sees_${_key} ${_value})
  elseif(_kind STREQUAL "layer")
    list(APPEND _layers ${_key})
    set(_sees_layer:${_key} ${_value})
  endif()
endforeach()

# The top folders whose includes are checked.
set(_tops tests)
foreach(_layer IN LISTS _layers)
  string(REGEX REPLACE "/.*" "" _top "${_layer}")
  list(APPEND _tops ${_top})
endforeach()
list(REMOVE_DUPLICATES _tops)

# True when `path` is `prefix` or lies in it.
macro(lies_in path prefix out)
  set(${out} OFF)
  if("${path}" STREQUAL "${prefix}")
    set(${out} ON)
  else()
    string(LENGTH "${prefix}/" _prefixLength)
    string(SUBSTRING "${path}" 0 ${_prefixLength} _head)
    if(_head STREQUAL "${prefix}/")
      set(${out} ON)
    endif()
  endif()
endmacro()

# The longest of `paths` that `file` lies in, or "".
function(longest_holder file paths out)
  set(_best "")
  set(_bestLength 0)
  foreach(_path IN LISTS paths)
    lies_in("${file}" "${_path}" _in)
    string(LENGTH "${_path}" _length)
    if(_in AND _length GREATER _bestLength)
      set(_best ${_path})
      set(_bestLength ${_length})
    endif()
  endforeach()
  set(${out} "${_best}" PARENT_SCOPE)
endfunction()

set(_violations "")
set(_byTarget 0)
set(_byLayer 0)
foreach(_file IN LISTS _files)
  # Whose reach the file is held to.
  set(_holder "")
  if(_file IN_LIST _compiled)
    set(_holder ${_target_${_file}})
  elseif(NOT _file MATCHES "\\.(c|cpp)$")
    longest_holder("${_file}" "${_offered}" _path)
    if(_path)
      set(_holder ${_target_${_path}})
    endif()
  endif()
  if(_holder)
    set(_who "${_holder}")
    math(EXPR _byTarget "${_byTarget} + 1")
  else()
    longest_holder("${_file}" "${_layers}" _layer)
    set(_holder "layer:${_layer}")
    set(_who "its layer, ${_layer}/,")
    math(EXPR _byLayer "${_byLayer} + 1")
  endif()

  file(STRINGS ${SOURCE_DIR}/${_file} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  foreach(_line IN LISTS _includes)
    string(REGEX MATCH "[\"<]([^\">]+)[\">]" _match "${_line}")
    set(_header "${CMAKE_MATCH_1}")
    if(_header MATCHES "(^|/)\\.\\.(/|$)")
      list(APPEND _violations "${_file}: includes \"${_header}\", a path that climbs out of its folder")
      continue()
    endif()
    string(REGEX REPLACE "/.*" "" _top "${_header}")
    if(NOT _header MATCHES "/" OR NOT _top IN_LIST _tops)
      continue()
    endif()
    set(_seen OFF)
    foreach(_path IN LISTS _sees_${_holder})
      lies_in("${_header}" "${_path}" _in)
      if(_in)
        set(_seen ON)
        break()
      endif()
    endforeach()
    if(NOT _seen)
      list(JOIN _sees_${_holder} ", " _reach)
      list(APPEND _violations "${_file}: includes \"${_header}\", out of the reach of ${_who} which sees ${_reach}")
    endif()
  endforeach()
endforeach()

if(_violations)
  list(JOIN _violations "\n  " _text)
  message(FATAL_ERROR "includes out of their library's reach:\n  ${_text}")
endif()
message(STATUS "layering: ${_byTarget} files include only what their target links, ${_byLayer} only what their layer may use")
