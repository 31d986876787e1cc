# Writes the build stamp's definition: the source revision's first 12 hex
# digits (twelve zeros when git or the repository is not available) and the
# UTC time of the build. Run as a script at every build:
#   cmake -DOUT=<file> -DVERSION=<x.y.z> -DSOURCE_DIR=<repo> -P BuildStamp.cmake
set(_rev "000000000000")
execute_process(COMMAND git rev-parse HEAD
                WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _head ERROR_QUIET
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(_rc EQUAL 0 AND _head MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]")
  string(SUBSTRING "${_head}" 0 12 _rev)
endif()
string(TIMESTAMP _built "%Y-%m-%dT%H:%M:%SZ" UTC)
set(_text "// Generated at build time by cmake/BuildStamp.cmake.
#include \"module/build_stamp.h\"

namespace lumo {

const char* buildStamp() { return \"LUMO_BUILD ver:${VERSION} git:${_rev} built:${_built} cfg:Release\"; }

} // namespace lumo
")
set(_old "")
if(EXISTS ${OUT})
  file(READ ${OUT} _old)
endif()
if(NOT _old STREQUAL _text)
  file(WRITE ${OUT} "${_text}")
endif()
