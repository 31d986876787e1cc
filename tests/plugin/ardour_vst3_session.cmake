# A new instance in a headless session of Debian's ardour (a VST3 host we did
# not write) shows the start sound's values, not the parameters' declared
# defaults: ardour's scanner indexes the bundle, then its Lua session tool puts
# the plug-in on a track of a session on the dummy backend and prints the
# values it shows. scripts/deps.sh installs both.
#   cmake -DSCANNER=<ardour-vst3-scanner> -DLUA=<ardour7-lua> -DSCRIPT=<start_values.lua> [-DPRELOAD=<runtime>]
#         -DBUNDLE=<orvanta.vst3> -DWORK=<scratch folder> -P ardour_vst3_session.cmake
if(NOT EXISTS "${SCANNER}" OR NOT EXISTS "${LUA}")
  message(FATAL_ERROR "ardour absent (scripts/deps.sh installs it): ${SCANNER} ${LUA}")
endif()
# The tools keep caches and settings under the home folder: a scratch one here.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home" "${WORK}/plugins")
file(COPY "${BUNDLE}" DESTINATION "${WORK}/plugins")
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
set(ENV{XDG_CONFIG_HOME} "${WORK}/home/.config")
set(ENV{LD_LIBRARY_PATH} "${_libs}")
execute_process(COMMAND "${SCANNER}" -f "${WORK}/plugins/${_name}"
                OUTPUT_VARIABLE _out ERROR_VARIABLE _out RESULT_VARIABLE _rc TIMEOUT 120)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "scanner failed (${_rc}):\n${_out}")
endif()
unset(ENV{LD_LIBRARY_PATH})
set(ENV{VST3_PATH} "${WORK}/plugins")
set(ENV{ORVANTA_SESSION} "${WORK}/session")
execute_process(COMMAND "${LUA}" "${SCRIPT}" INPUT_FILE /dev/null
                OUTPUT_VARIABLE _out ERROR_VARIABLE _out RESULT_VARIABLE _rc TIMEOUT 150)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the session failed (${_rc}):\n${_out}")
endif()
# "Electropad Glue": six unison voices, full volume, a 0.6 s attack, tape on.
foreach(_want "value Osc1 Unison = 6.0000" "value Master Volume = 1.0000" "value Attack = 0.6000"
              "value Tape Bypass = 0.0000" "done")
  string(FIND "${_out}" "${_want}" _at)
  if(_at LESS 0)
    message(FATAL_ERROR "the session lacks \"${_want}\":\n${_out}")
  endif()
endforeach()
message(STATUS "a new instance in ardour shows the start sound")
