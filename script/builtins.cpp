/*
 * Finds a built-in's row by comparing names exactly, in table order.
 */
#include "script/builtins.h"

namespace lumoscript {

int findBuiltin(std::string_view name) {
    for (int i = 0; i < kBuiltinCount; ++i)
        if (name == builtins[static_cast<std::size_t>(i)].name) return i;
    return -1;
}

} // namespace lumoscript
