# The notices of the third-party code in each deliverable.
#
# A component is declared where it is built, with its licence text: the text
# that came with it (Debian's copyright file, the source package's own licence
# file, a licence from /usr/share/common-licenses, or the parts of those that
# apply), or, for code taken into our own files, the text kept in licences/ at
# the top of the tree. Each deliverable then names the components it holds:
# their texts are copied to licences/ in the build folder, and its notices file
# there lists them, followed by their texts. The plug-in's list,
# licences/THIRD-PARTY-NOTICES.txt, is the one the editor's About box shows.
#
#   orvanta_notice(<stem> <title> <what it does here>
#                  [FROM <folder or file>...]   code outside the tree that is this component's
#                  [ARCHIVES <regex>...]        toolchain libraries and objects linked in statically
#                  TEXT <piece>...)
#     A piece is a file (taken whole), or one of
#       PARAGRAPH <file> <first line>    the paragraph (up to a blank line) that starts with that line
#       BETWEEN <file> <first> <last>    from the first line that starts with <first> to the end of
#                                        the first text <last> after it
#       LINES <text>                     text of our own: what the component is, where it came from
#     The old form, orvanta_notice(<stem> <title> <what> <file>), takes the file whole.
#
#   orvanta_deliverable_notices(<target> <notices file name> <stem>...)
#     Writes licences/<notices file name> and links <target> with a map of
#     what went into it (<target>.map in its build folder), from which the
#     test `notices` works out what the deliverable holds and checks the list
#     against it (cmake/CheckNotices.cmake).
#
# Code of ours that takes an algorithm, its constants or declarations from a
# third party says so with a line "Notices owed: <stem>[, <stem>...]" in its
# file; the test requires those stems in the notices of every deliverable
# built from a file that carries it.
include_guard(GLOBAL)
set(ORVANTA_NOTICES_FILE ${CMAKE_BINARY_DIR}/licences/THIRD-PARTY-NOTICES.txt
    CACHE INTERNAL "The plug-in's third-party notices in one text")
set(ORVANTA_NOTICES_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../licences)
get_filename_component(ORVANTA_NOTICES_SOURCE_DIR ${ORVANTA_NOTICES_SOURCE_DIR} ABSOLUTE)
set(ORVANTA_NOTICES_MANIFEST ${CMAKE_BINARY_DIR}/CMakeFiles/notices_manifest.cmake
    CACHE INTERNAL "What the notices test reads: components, deliverables and their maps")
file(WRITE ${ORVANTA_NOTICES_MANIFEST} "# Written at configure time by cmake/Notices.cmake.\n")

function(_orvanta_notice_require file title)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${title}: licence text ${file} not found: run scripts/deps.sh")
  endif()
endfunction()

function(orvanta_notice stem title what)
  cmake_parse_arguments(PARSE_ARGV 3 ARG "" "" "FROM;ARCHIVES;TEXT")
  set(_pieces ${ARG_TEXT})
  if(ARG_UNPARSED_ARGUMENTS)
    list(APPEND _pieces ${ARG_UNPARSED_ARGUMENTS})
  endif()
  set(_text "")
  set(_sources "")
  list(LENGTH _pieces _n)
  set(_i 0)
  while(_i LESS _n)
    list(GET _pieces ${_i} _kind)
    math(EXPR _i "${_i} + 1")
    if(_kind STREQUAL "LINES")
      list(GET _pieces ${_i} _lines)
      math(EXPR _i "${_i} + 1")
      string(APPEND _text "${_lines}\n\n")
    elseif(_kind STREQUAL "PARAGRAPH")
      list(GET _pieces ${_i} _file)
      math(EXPR _j "${_i} + 1")
      list(GET _pieces ${_j} _first)
      math(EXPR _i "${_i} + 2")
      _orvanta_notice_require(${_file} "${title}")
      file(READ ${_file} _whole)
      string(FIND "\n\n${_whole}" "\n\n${_first}\n" _at)
      if(_at LESS 0)
        message(FATAL_ERROR "${title}: no paragraph \"${_first}\" in ${_file}")
      endif()
      string(SUBSTRING "${_whole}" ${_at} -1 _part)
      string(FIND "${_part}" "\n\n" _end)
      string(SUBSTRING "${_part}" 0 ${_end} _part)
      string(APPEND _text "${_part}\n\n")
      list(APPEND _sources ${_file})
    elseif(_kind STREQUAL "BETWEEN")
      list(GET _pieces ${_i} _file)
      math(EXPR _j "${_i} + 1")
      list(GET _pieces ${_j} _first)
      math(EXPR _j "${_i} + 2")
      list(GET _pieces ${_j} _last)
      math(EXPR _i "${_i} + 3")
      _orvanta_notice_require(${_file} "${title}")
      file(READ ${_file} _whole)
      string(FIND "\n${_whole}" "\n${_first}" _at)
      if(_at LESS 0)
        message(FATAL_ERROR "${title}: no line \"${_first}\" in ${_file}")
      endif()
      string(SUBSTRING "${_whole}" ${_at} -1 _part)
      string(FIND "${_part}" "${_last}" _end)
      if(_end LESS 0)
        message(FATAL_ERROR "${title}: \"${_last}\" does not follow \"${_first}\" in ${_file}")
      endif()
      string(LENGTH "${_last}" _len)
      math(EXPR _end "${_end} + ${_len}")
      string(SUBSTRING "${_part}" 0 ${_end} _part)
      string(APPEND _text "${_part}\n\n")
      list(APPEND _sources ${_file})
    else()
      _orvanta_notice_require(${_kind} "${title}")
      file(READ ${_kind} _whole)
      string(STRIP "${_whole}" _whole)
      string(APPEND _text "${_whole}\n\n")
      list(APPEND _sources ${_kind})
    endif()
  endwhile()
  string(STRIP "${_text}" _text)
  # Written only when the text changes, so an unchanged configuration
  # rebuilds nothing that embeds it.
  set(_staged ${CMAKE_BINARY_DIR}/CMakeFiles/notices/${stem}.txt)
  file(WRITE ${_staged}.new "${_text}\n")
  configure_file(${_staged}.new ${_staged} COPYONLY)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_sources})
  set_property(GLOBAL APPEND PROPERTY ORVANTA_NOTICE_STEMS ${stem})
  set_property(GLOBAL PROPERTY ORVANTA_NOTICE_${stem} "${title}|${what}|${_staged}")
  file(APPEND ${ORVANTA_NOTICES_MANIFEST}
       "list(APPEND NOTICE_STEMS [==[${stem}]==])\n"
       "set(NOTICE_TITLE_${stem} [==[${title}]==])\n"
       "set(NOTICE_FROM_${stem} [==[${ARG_FROM}]==])\n"
       "set(NOTICE_ARCHIVES_${stem} [==[${ARG_ARCHIVES}]==])\n")
endfunction()

function(orvanta_deliverable_notices target name)
  set(_stems ${ARGN})
  set(_list "")
  set(_texts "")
  string(REPEAT "=" 72 _rule)
  # The deliverable's file name, as the user sees it.
  get_target_property(_output ${target} OUTPUT_NAME)
  if(NOT _output)
    set(_output ${target})
  endif()
  get_target_property(_suffix ${target} SUFFIX)
  get_target_property(_type ${target} TYPE)
  if(_suffix)
    string(APPEND _output "${_suffix}")
  elseif(_type STREQUAL "EXECUTABLE")
    string(APPEND _output "${CMAKE_EXECUTABLE_SUFFIX}")
  endif()
  foreach(_stem IN LISTS _stems)
    get_property(_notice GLOBAL PROPERTY ORVANTA_NOTICE_${_stem})
    if(NOT _notice)
      message(FATAL_ERROR "${target}: no notice ${_stem} declared (orvanta_notice)")
    endif()
    string(REPLACE "|" ";" _fields "${_notice}")
    list(GET _fields 0 _title)
    list(GET _fields 1 _what)
    list(GET _fields 2 _staged)
    file(READ ${_staged} _text)
    string(APPEND _list "  ${_title}: ${_what}\n")
    string(APPEND _texts "\n${_rule}\n${_title}\n${_rule}\n\n${_text}")
    # Each text once in licences/, however many deliverables hold it.
    get_property(_copied GLOBAL PROPERTY ORVANTA_NOTICE_COPIED_${_stem})
    if(NOT _copied)
      set_property(GLOBAL PROPERTY ORVANTA_NOTICE_COPIED_${_stem} TRUE)
      configure_file(${_staged} ${CMAKE_BINARY_DIR}/licences/${_stem}-LICENSE.txt COPYONLY)
      install(FILES ${CMAKE_BINARY_DIR}/licences/${_stem}-LICENSE.txt DESTINATION licences)
    endif()
  endforeach()
  set(_file ${CMAKE_BINARY_DIR}/licences/${name})
  set(_new ${CMAKE_BINARY_DIR}/CMakeFiles/notices/${name}.new)
  file(WRITE ${_new}
       "${_output} (${PROJECT_NAME} ${PROJECT_VERSION}) is built with the following third-party components.\n"
       "Their copyright and licence notices follow the list.\n\n${_list}${_texts}")
  configure_file(${_new} ${_file} COPYONLY)
  install(FILES ${_file} DESTINATION licences)

  # What the linker took, member by member, for the test.
  set(_map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  target_link_options(${target} PRIVATE "LINKER:-Map=${_map}")
  file(APPEND ${ORVANTA_NOTICES_MANIFEST}
       "list(APPEND DELIVERABLES [==[${target}]==])\n"
       "set(DELIVERABLE_MAP_${target} [==[${_map}]==])\n"
       "set(DELIVERABLE_NOTICES_${target} [==[${_file}]==])\n"
       "set(DELIVERABLE_STEMS_${target} [==[${_stems}]==])\n")
endfunction()

# Code outside the tree that no deliverable carries away: what the system
# provides where the program runs (on Linux the C library, linked dynamically,
# with the headers and startup pieces the linker takes from it).
#   orvanta_notices_system(<why> [FROM <folder or file>...] [ARCHIVES <regex>...])
function(orvanta_notices_system why)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "FROM;ARCHIVES")
  file(APPEND ${ORVANTA_NOTICES_MANIFEST}
       "list(APPEND NOTICE_SYSTEM_FROM [==[${ARG_FROM}]==])\n"
       "list(APPEND NOTICE_SYSTEM_ARCHIVES [==[${ARG_ARCHIVES}]==])\n")
endfunction()

# Texts a deliverable no longer names leave licences/ at the end of the
# configuration, so the folder holds what the deliverables hold.
function(_orvanta_notices_tidy)
  file(GLOB _present ${CMAKE_BINARY_DIR}/licences/*)
  foreach(_file IN LISTS _present)
    get_filename_component(_name ${_file} NAME)
    if(_name MATCHES "^(.*)-LICENSE\\.txt$")
      get_property(_copied GLOBAL PROPERTY ORVANTA_NOTICE_COPIED_${CMAKE_MATCH_1})
      if(NOT _copied)
        file(REMOVE ${_file})
      endif()
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _orvanta_notices_tidy)
