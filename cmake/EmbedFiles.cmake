# Compiles files into a target as byte arrays, so the program needs no file access
# at run time for its resources (fonts, images, factory presets).
#
#   orvanta_embed_files(<target> NAMESPACE <c++ namespace>
#                       FILES <symbol> <path> [<symbol> <path> ...])
#
# For each pair a source file is generated at build time (and again whenever the
# input changes) that defines, in the given namespace,
#
#   extern const unsigned char <symbol>[];     // the bytes, then one 0 byte
#   extern const std::size_t <symbol>Size;     // the file's size, without that 0
#
# The trailing zero lets text resources be read as C strings; the declarations
# are the caller's to write in a header of its own.
include_guard(GLOBAL)
set(ORVANTA_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE} CACHE INTERNAL "The script that writes one embedded source")

function(orvanta_embed_files target)
  cmake_parse_arguments(ARG "" "NAMESPACE" "FILES" ${ARGN})
  list(LENGTH ARG_FILES _n)
  math(EXPR _odd "${_n} % 2")
  if(_n EQUAL 0 OR _odd)
    message(FATAL_ERROR "orvanta_embed_files: FILES takes symbol and path pairs")
  endif()
  math(EXPR _last "${_n} - 1")
  foreach(_i RANGE 0 ${_last} 2)
    math(EXPR _j "${_i} + 1")
    list(GET ARG_FILES ${_i} _symbol)
    list(GET ARG_FILES ${_j} _path)
    get_filename_component(_path ${_path} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(_out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}_${_symbol}.cpp)
    add_custom_command(
      OUTPUT ${_out}
      COMMAND ${CMAKE_COMMAND} -DEMBED_INPUT=${_path} -DEMBED_OUTPUT=${_out}
              -DEMBED_SYMBOL=${_symbol} -DEMBED_NAMESPACE=${ARG_NAMESPACE}
              -P ${ORVANTA_EMBED_SCRIPT}
      DEPENDS ${_path} ${ORVANTA_EMBED_SCRIPT}
      COMMENT "Embedding ${_symbol}"
      VERBATIM)
    target_sources(${target} PRIVATE ${_out})
    # A byte array gains nothing from sharing a unity build's unit, and keeps
    # the unit from being compiled again when the resource changes.
    set_source_files_properties(${_out} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# Script mode: write one generated source.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED EMBED_INPUT)
  file(READ ${EMBED_INPUT} _hex HEX)
  string(LENGTH "${_hex}" _digits)
  math(EXPR _size "${_digits} / 2")
  # Sixteen bytes a line keeps the generated file readable in a diff viewer.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n" _bytes "${_bytes}")
  file(WRITE ${EMBED_OUTPUT}.tmp
"// Generated from ${EMBED_INPUT}; do not edit.
#include <cstddef>

namespace ${EMBED_NAMESPACE} {

extern const unsigned char ${EMBED_SYMBOL}[];
extern const std::size_t ${EMBED_SYMBOL}Size;

alignas(16) const unsigned char ${EMBED_SYMBOL}[] = {
${_bytes}0x00};
const std::size_t ${EMBED_SYMBOL}Size = ${_size};

} // namespace ${EMBED_NAMESPACE}
")
  file(RENAME ${EMBED_OUTPUT}.tmp ${EMBED_OUTPUT})
endif()
