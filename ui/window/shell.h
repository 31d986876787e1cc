#pragma once
// Opening a path or an address with whatever the system associates with it.
#include <string_view>

namespace lumo::ui {

// Asks the system's shell to open a UTF-8 path or address; true when it did.
// Builds without a shell (the native test build) open nothing.
bool openPath(std::string_view utf8);
// openPath, reporting a failure on standard error as
// "lumo-ui: the system could not open <path>".
bool openExternal(std::string_view utf8);

} // namespace lumo::ui
