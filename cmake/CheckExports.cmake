# Checks the built plug-in's boundary: it exports `clap_entry` and the VST3
# entry points (GetPluginFactory with InitDll and ExitDll on Windows, with
# ModuleEntry and ModuleExit elsewhere) and nothing else
# and, on Windows, needs no DLL beyond those of the system.
#   cmake -DMODULE=<orvanta.clap> -DWINDOWS=<bool> -DOBJDUMP=<objdump> -DNM=<nm> -P CheckExports.cmake
if(WINDOWS)
  execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE _dump RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${MODULE}")
  endif()
  # Exported names follow the "[Ordinal/Name Pointer] Table" line as
  # "[ n] name", up to the next blank line.
  string(FIND "${_dump}" "[Ordinal/Name Pointer] Table" _at)
  if(_at LESS 0)
    message(FATAL_ERROR "no export table in ${MODULE}")
  endif()
  string(SUBSTRING "${_dump}" ${_at} -1 _table)
  string(FIND "${_table}" "\n\n" _end)
  string(SUBSTRING "${_table}" 0 ${_end} _table)
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_@]*" _exports "${_table}")
  string(REGEX REPLACE "\\[ *[0-9]+\\] " "" _exports "${_exports}")
  list(SORT _exports)
  if(NOT _exports STREQUAL "ExitDll;GetPluginFactory;InitDll;clap_entry")
    message(FATAL_ERROR "exports other than the CLAP and VST3 entries: ${_exports}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" _dlls "${_dump}")
  foreach(_dll IN LISTS _dlls)
    string(REGEX REPLACE "DLL Name: " "" _name "${_dll}")
    string(TOLOWER "${_name}" _name)
    # The editor window adds Direct3D 11, DXGI, the shader compiler and the
    # window manager, all part of Windows 10 and later.
    if(NOT _name MATCHES "^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|msvcrt|ws2_32|bcrypt|ntdll|d3d11|dxgi|d3dcompiler_47|dwmapi|api-ms-win-[a-z0-9-]+)\\.dll$")
      message(FATAL_ERROR "depends on a DLL that is not part of the system: ${_name}")
    endif()
  endforeach()
else()
  execute_process(COMMAND ${NM} -D --defined-only ${MODULE} OUTPUT_VARIABLE _syms RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${MODULE}")
  endif()
  string(REGEX MATCHALL "[^ \n]+\n" _names "${_syms}")
  string(REGEX REPLACE "\n" "" _names "${_names}")
  list(SORT _names)
  if(NOT _names STREQUAL "GetPluginFactory;ModuleEntry;ModuleExit;clap_entry")
    message(FATAL_ERROR "exports other than the CLAP and VST3 entries: ${_names}")
  endif()
endif()
message(STATUS "${MODULE}: exports the CLAP and VST3 entries only")
