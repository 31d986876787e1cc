/*
 * Builds pointer paths by appending one token to a copy of the parent, which must already be
 * escaped, as only the new key is.
 */
#include "documents/json_pointer.h"

namespace lumo::doc {

// One pass over the key, so an added "~" is not escaped again: "a/b~" gives "a~1b~0".
std::string escapePointerToken(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (char c : key) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string childPath(std::string_view parent, std::string_view key) {
    std::string out(parent);
    out.push_back('/');
    out += escapePointerToken(key);
    return out;
}

std::string indexPath(std::string_view parent, std::size_t index) {
    std::string out(parent);
    out.push_back('/');
    out += std::to_string(index);
    return out;
}

} // namespace lumo::doc
