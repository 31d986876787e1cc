#pragma once
// windows.h as the preset library's file calls use it: without the rarely
// used parts and without the min and max macros. Include on Windows only.
#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#endif
