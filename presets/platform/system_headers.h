#pragma once
// The system's file calls as the preset library's platform files use them:
// windows.h (windows_headers.h) on Windows, the POSIX open, stat and unistd
// declarations elsewhere.
#if defined(_WIN32)
#  include "presets/platform/windows_headers.h"
#else
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif
