# A VST3 host we did not write indexes the plug-in: Debian's ardour package
# ships a scanner that loads a .vst3 bundle, lists its classes and instantiates
# each to count its buses. It must find the plug-in with its name, vendor and
# category. scripts/deps.sh installs it.
#   cmake -DSCANNER=<ardour-vst3-scanner> [-DPRELOAD=<sanitizer runtime>] -DBUNDLE=<orvanta.vst3> -DWORK=<scratch folder> -P ardour_vst3_scan.cmake
if(NOT EXISTS "${SCANNER}")
  message(FATAL_ERROR "scanner absent (scripts/deps.sh installs ardour): ${SCANNER}")
endif()
# The scanner keeps a cache under the home folder: a scratch one here.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home")
file(COPY "${BUNDLE}" DESTINATION "${WORK}")
get_filename_component(_name "${BUNDLE}" NAME)
get_filename_component(_libs "${SCANNER}" DIRECTORY)
set(ENV{HOME} "${WORK}/home")
# A module built with the sanitizers needs their runtime loaded first in a
# host built without them (PRELOAD names it; leaks are the host's business).
if(PRELOAD)
  set(ENV{LD_PRELOAD} "${PRELOAD}")
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()
set(ENV{XDG_CACHE_HOME} "${WORK}/home/.cache")
set(ENV{LD_LIBRARY_PATH} "${_libs}")
execute_process(COMMAND "${SCANNER}" -f -v "${WORK}/${_name}"
                OUTPUT_VARIABLE _out ERROR_VARIABLE _out RESULT_VARIABLE _rc TIMEOUT 120)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "scanner failed (${_rc}):\n${_out}")
endif()
foreach(_want "Found Plugin: Orvanta" "name=\"Orvanta\" vendor=\"Quorvale\" category=\"Instrument|Synth|Stereo\""
              "n_outputs=\"2\"" "n_midi_inputs=\"1\"")
  string(FIND "${_out}" "${_want}" _at)
  if(_at LESS 0)
    message(FATAL_ERROR "scanner output lacks ${_want}:\n${_out}")
  endif()
endforeach()
message(STATUS "ardour's scanner lists the plug-in")
