# The notices of the third-party code compiled into the plug-in and the tool.
# Each component is declared where it is built, with the licence text that
# came with it (Debian's copyright file, or the source package's own licence
# file); nothing of it is kept in this repository. Each text is copied to
# licences/ beside the deliverables, and all of them together, after a list of
# the components, make licences/THIRD-PARTY-NOTICES.txt, which the editor's
# About box shows.
#
#   orvanta_notice(<file stem> <title> <what it does here> <licence text file>)
#   orvanta_write_notices()   once, after every component has been declared
include_guard(GLOBAL)
set(ORVANTA_NOTICES_FILE ${CMAKE_BINARY_DIR}/licences/THIRD-PARTY-NOTICES.txt
    CACHE INTERNAL "Every third-party notice in one text")

function(orvanta_notice stem title what file)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${title}: licence text ${file} not found: run scripts/deps.sh")
  endif()
  configure_file(${file} ${CMAKE_BINARY_DIR}/licences/${stem}-LICENSE.txt COPYONLY)
  install(FILES ${file} DESTINATION licences RENAME ${stem}-LICENSE.txt)
  set_property(GLOBAL APPEND PROPERTY ORVANTA_NOTICES "${title}|${what}|${file}")
endfunction()

function(orvanta_write_notices)
  get_property(_notices GLOBAL PROPERTY ORVANTA_NOTICES)
  set(_list "")
  set(_texts "")
  string(REPEAT "=" 72 _rule)
  foreach(_notice IN LISTS _notices)
    string(REPLACE "|" ";" _fields "${_notice}")
    list(GET _fields 0 _title)
    list(GET _fields 1 _what)
    list(GET _fields 2 _file)
    file(READ ${_file} _text)
    string(APPEND _list "  ${_title}: ${_what}\n")
    string(APPEND _texts "\n${_rule}\n${_title}\n${_rule}\n\n${_text}")
  endforeach()
  # Copied into place only when the text changes, so an unchanged
  # configuration rebuilds nothing that embeds it.
  set(_new ${CMAKE_BINARY_DIR}/CMakeFiles/THIRD-PARTY-NOTICES.txt)
  file(WRITE ${_new}
       "${PROJECT_NAME} ${PROJECT_VERSION} is built with the following third-party components.\n"
       "Their copyright and licence notices follow the list.\n\n${_list}${_texts}")
  configure_file(${_new} ${ORVANTA_NOTICES_FILE} COPYONLY)
  install(FILES ${ORVANTA_NOTICES_FILE} DESTINATION licences)
endfunction()
