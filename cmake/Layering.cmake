# The subsystems' order, and how the build holds every library to it.
#
# Each library offers its headers under an include root of its own in the
# build tree (orvanta_include_root): a folder holding links to its source
# folders only, so "engine/param_table.h" is found through the engine's root
# and through no other. The root is a public include directory of the
# library, so it reaches exactly the targets that link the library, directly
# or through others: an include of a folder the target does not link fails to
# compile. Two checks close what the compiler alone does not see:
#  - at configure time, every link between libraries must point down the
#    order below (a use the table does not allow fails the configuration);
#  - at build time (orvanta_layering), every product file's includes by a
#    path from the top folder must lie in the roots its own target sees (a
#    header is compiled only by its includers, which may see more), and no
#    product file reaches a folder by climbing out of its own ("../"). Every
#    layered target depends on this check, so building any one of them (say
#    `--target orvanta_engine`) runs it first.
include_guard(GLOBAL)

# The layers, lowest first. A layer may use those it names and whatever they
# use; it can name only layers listed before it.
#   orvanta_layer(<folder> [USES <folder>...])
function(orvanta_layer folder)
  cmake_parse_arguments(ARG "" "" "USES" ${ARGN})
  get_property(_layers GLOBAL PROPERTY ORVANTA_LAYERS)
  set(_allowed "")
  foreach(_used IN LISTS ARG_USES)
    if(NOT _used IN_LIST _layers)
      message(FATAL_ERROR "layer ${folder}/ uses ${_used}/, which is not listed before it")
    endif()
    get_property(_below GLOBAL PROPERTY ORVANTA_LAYER_USES_${_used})
    list(APPEND _allowed ${_used} ${_below})
  endforeach()
  list(REMOVE_DUPLICATES _allowed)
  set_property(GLOBAL APPEND PROPERTY ORVANTA_LAYERS ${folder})
  set_property(GLOBAL PROPERTY ORVANTA_LAYER_USES_${folder} "${_allowed}")
endfunction()

orvanta_layer(engine)
orvanta_layer(script USES engine)
orvanta_layer(documents)
orvanta_layer(presets USES engine documents)
# The instrument without host or UI.
orvanta_layer(plugin/core USES engine script documents presets)
orvanta_layer(ui)
# The faces to hosts: the CLAP and VST3 entries and the editor window.
orvanta_layer(plugin USES plugin/core ui)
orvanta_layer(code_editor USES script ui)
orvanta_layer(editor USES plugin code_editor)
orvanta_layer(module USES plugin editor)
# The migration tool and the development tools.
orvanta_layer(tools USES plugin)

# The layer a path from the top folder lies in: the longest layer folder it
# starts with, or "" for none.
function(orvanta_layer_of path out)
  get_property(_layers GLOBAL PROPERTY ORVANTA_LAYERS)
  set(_best "")
  foreach(_layer IN LISTS _layers)
    string(LENGTH "${_best}" _bestLength)
    string(LENGTH "${_layer}" _length)
    if((path STREQUAL _layer OR path MATCHES "^${_layer}/") AND _length GREATER _bestLength)
      set(_best ${_layer})
    endif()
  endforeach()
  set(${out} "${_best}" PARENT_SCOPE)
endfunction()

# Gives `target` an include root that offers `paths` (folders or single
# headers, from the top folder) and nothing else, public to whatever links
# the target. Every path must lie in one layer, the target's own.
#   orvanta_include_root(<target> <path>...)
function(orvanta_include_root target)
  set(_root ${CMAKE_BINARY_DIR}/include_roots/${target})
  set(_layer "")
  foreach(_path IN LISTS ARGN)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${_path})
      message(FATAL_ERROR "${target}: ${_path} does not exist")
    endif()
    orvanta_layer_of(${_path} _pathLayer)
    if(NOT _pathLayer OR (_layer AND NOT _pathLayer STREQUAL _layer))
      message(FATAL_ERROR "${target}: ${_path} lies in no layer, or in another than ${_layer}/")
    endif()
    set(_layer ${_pathLayer})
    get_filename_component(_parent ${_root}/${_path} DIRECTORY)
    file(MAKE_DIRECTORY ${_parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${_path} ${_root}/${_path} SYMBOLIC)
  endforeach()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${_root})
  elseif(_type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${_root})
  else()
    target_include_directories(${target} PUBLIC ${_root})
  endif()
  set_property(TARGET ${target} PROPERTY ORVANTA_OFFERS ${ARGN})
  orvanta_layered(${target} ${_layer})
endfunction()

# Puts `target` in `layer` for the checks without a root of its own (a
# program whose headers come from the libraries it links).
function(orvanta_layered target layer)
  get_property(_layers GLOBAL PROPERTY ORVANTA_LAYERS)
  if(NOT layer IN_LIST _layers)
    message(FATAL_ERROR "${target}: ${layer}/ is no layer")
  endif()
  set_property(TARGET ${target} PROPERTY ORVANTA_LAYER ${layer})
  set_property(GLOBAL APPEND PROPERTY ORVANTA_LAYERED_TARGETS ${target})
endfunction()

# The targets an entry of a link list names: plain names and those inside
# generator expressions ($<LINK_ONLY:x>, $<LINK_LIBRARY:WHOLE_ARCHIVE,x>,
# $<TARGET_FILE:x>). `interface` leaves out $<LINK_ONLY:...>, which passes
# no include directories on.
function(orvanta_linked_targets entries interface out)
  set(_targets "")
  foreach(_entry IN LISTS entries)
    if(interface AND _entry MATCHES "^\\$<LINK_ONLY:")
      continue()
    endif()
    string(REPLACE "::" "@@" _words "${_entry}")
    string(REGEX REPLACE "[$<>,:]" ";" _words "${_words}")
    string(REPLACE "@@" "::" _words "${_words}")
    foreach(_word IN LISTS _words)
      if(TARGET ${_word})
        get_target_property(_aliased ${_word} ALIASED_TARGET)
        if(_aliased)
          set(_word ${_aliased})
        endif()
        list(APPEND _targets ${_word})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _targets)
  set(${out} "${_targets}" PARENT_SCOPE)
endfunction()

# The layered targets `target` reaches through its links, following targets
# of no layer (third-party libraries) to whatever they link in turn. With
# `interface`, only the links that pass include directories on; `target`'s
# own links count whole.
function(orvanta_reached target interface out)
  set(_reached "")
  set(_seen ${target})
  get_target_property(_links ${target} LINK_LIBRARIES)
  get_target_property(_interface ${target} INTERFACE_LINK_LIBRARIES)
  set(_entries "")
  foreach(_list _links _interface)
    if(${_list})
      list(APPEND _entries ${${_list}})
    endif()
  endforeach()
  orvanta_linked_targets("${_entries}" OFF _queue)
  while(_queue)
    list(POP_FRONT _queue _next)
    if(_next IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_next})
    get_target_property(_layer ${_next} ORVANTA_LAYER)
    if(_layer)
      list(APPEND _reached ${_next})
      if(NOT interface)
        continue()
      endif()
    endif()
    get_target_property(_more ${_next} INTERFACE_LINK_LIBRARIES)
    if(_more)
      orvanta_linked_targets("${_more}" ${interface} _moreTargets)
      list(APPEND _queue ${_moreTargets})
    endif()
  endwhile()
  set(${out} "${_reached}" PARENT_SCOPE)
endfunction()

# Fails the configuration on any link that points up the order or sideways
# to a layer the table does not give, and sets up the build's include check.
# Called once every target is made.
function(orvanta_check_layering)
  get_property(_targets GLOBAL PROPERTY ORVANTA_LAYERED_TARGETS)
  set(_violations "")
  set(_rules "")
  foreach(_target IN LISTS _targets)
    get_target_property(_layer ${_target} ORVANTA_LAYER)
    get_property(_allowed GLOBAL PROPERTY ORVANTA_LAYER_USES_${_layer})
    orvanta_reached(${_target} OFF _direct)
    foreach(_used IN LISTS _direct)
      get_target_property(_usedLayer ${_used} ORVANTA_LAYER)
      if(NOT _usedLayer STREQUAL _layer AND NOT _usedLayer IN_LIST _allowed)
        if(_allowed)
          list(JOIN _allowed "/, " _may)
          set(_may "${_may}/")
        else()
          set(_may "no other layer")
        endif()
        list(APPEND _violations "${_target} (${_layer}/) links ${_used} (${_usedLayer}/), but ${_layer}/ may use ${_may}")
      endif()
    endforeach()
    # What the target's sources see: its own root and the roots of what it
    # links, as far as they pass on.
    orvanta_reached(${_target} ON _seen)
    get_property(_visible TARGET ${_target} PROPERTY ORVANTA_OFFERS)
    foreach(_used IN LISTS _seen)
      get_property(_offers TARGET ${_used} PROPERTY ORVANTA_OFFERS)
      list(APPEND _visible ${_offers})
    endforeach()
    if(_visible)
      list(REMOVE_DUPLICATES _visible)
    endif()
    list(JOIN _visible "," _visibleText)
    string(APPEND _rules "sees|${_target}|${_visibleText}\n")
    # A file belongs to the target that compiles it, or else (a header, a
    # source of another platform) to the one offering the longest path it
    # lies in.
    get_property(_offers TARGET ${_target} PROPERTY ORVANTA_OFFERS)
    foreach(_path IN LISTS _offers)
      string(APPEND _rules "offers|${_path}|${_target}\n")
    endforeach()
    set(_owned "")
    get_target_property(_sources ${_target} SOURCES)
    get_target_property(_sourceDir ${_target} SOURCE_DIR)
    foreach(_source IN LISTS _sources)
      if(_source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(_source ${_source} ABSOLUTE BASE_DIR ${_sourceDir})
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${_source} NORMALIZE _generated)
      if(_generated)
        continue()
      endif()
      file(RELATIVE_PATH _relative ${PROJECT_SOURCE_DIR} ${_source})
      if(NOT _relative MATCHES "^\\.\\./")
        list(APPEND _owned ${_relative})
      endif()
    endforeach()
    foreach(_path IN LISTS _owned)
      string(APPEND _rules "compiles|${_path}|${_target}\n")
    endforeach()
  endforeach()
  if(_violations)
    list(JOIN _violations "\n  " _text)
    message(FATAL_ERROR "links the subsystems' order does not allow (cmake/Layering.cmake):\n  ${_text}")
  endif()

  # Files no target here compiles or offers (those of another platform or of
  # a target this configuration leaves out) are held to their layer's row.
  get_property(_layers GLOBAL PROPERTY ORVANTA_LAYERS)
  foreach(_layer IN LISTS _layers)
    get_property(_allowed GLOBAL PROPERTY ORVANTA_LAYER_USES_${_layer})
    list(JOIN _allowed "," _allowedText)
    string(APPEND _rules "layer|${_layer}|${_layer},${_allowedText}\n")
  endforeach()

  # Every product file, checked again whenever one of them changes.
  set(_patterns "")
  foreach(_layer IN LISTS _layers)
    foreach(_ext h hpp inc c cpp)
      list(APPEND _patterns ${PROJECT_SOURCE_DIR}/${_layer}/*.${_ext})
    endforeach()
  endforeach()
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${_patterns})
  list(REMOVE_DUPLICATES _files)
  foreach(_file IN LISTS _files)
    file(RELATIVE_PATH _relative ${PROJECT_SOURCE_DIR} ${_file})
    string(APPEND _rules "checks|${_relative}|\n")
  endforeach()
  set(_rulesFile ${CMAKE_BINARY_DIR}/layering/include_rules.txt)
  file(CONFIGURE OUTPUT ${_rulesFile} CONTENT "${_rules}")
  set(_stamp ${CMAKE_BINARY_DIR}/layering/includes_checked)
  add_custom_command(OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DRULES=${_rulesFile}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayering.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    DEPENDS ${_files} ${_rulesFile} ${PROJECT_SOURCE_DIR}/cmake/CheckLayering.cmake
    COMMENT "Checking the includes against the libraries' links"
    VERBATIM)
  add_custom_target(orvanta_layering ALL DEPENDS ${_stamp})
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
      add_dependencies(${_target} orvanta_layering)
    endif()
  endforeach()
endfunction()
