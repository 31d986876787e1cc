/*
 * Opens paths through openPath, which always fails where _WIN32 is undefined.
 */
#include "ui/window/shell.h"

#include <cstdio>

namespace lumo::ui {

#if !defined(_WIN32)
bool openPath(std::string_view) { return false; }
#endif

bool openExternal(std::string_view utf8) {
    if (openPath(utf8)) return true;
    // A string_view need not end in NUL.
    std::fprintf(stderr, "lumo-ui: the system could not open %.*s\n", static_cast<int>(utf8.size()), utf8.data());
    return false;
}

} // namespace lumo::ui
