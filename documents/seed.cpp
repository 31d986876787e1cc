/*
 * Turns a seed into its 16-digit text and back, so parsing what seedHex wrote gives the same
 * number again.
 */
#include "documents/seed.h"

namespace lumo::doc {

std::optional<std::uint64_t> parseSeed(std::string_view text) {
    if (text.size() != 16) return std::nullopt;
    std::uint64_t seed = 0;
    for (char c : text) {
        std::uint64_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint64_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint64_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint64_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // Each digit pushes the earlier ones up four bits; the length check caps this at 16
        // digits, 64 bits, so nothing is shifted out.
        seed = (seed << 4) | digit;
    }
    return seed;
}

std::string seedHex(std::uint64_t seed) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kHex[seed & 0xF];
        seed >>= 4;
    }
    return out;
}

} // namespace lumo::doc
