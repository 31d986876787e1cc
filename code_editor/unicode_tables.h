#pragma once
// Character classes of the code editor, for 16-bit code points (the editor holds
// nothing beyond U+FFFF). Every lookup is a bisection over sorted range tables;
// ASCII is answered without a table.
#include <cstdint>
#include <string>

namespace lumo::text {

// Two display columns (East Asian wide and fullwidth ideographs, kana, hangul,
// some emoji). Nothing below U+1100 is wide; the fullwidth forms from U+FF01 on
// count one column, as the editor's monospace font draws them.
bool isWide(std::uint16_t c);
// Unicode White_Space.
bool isWhitespace(std::uint16_t c);
// ASCII letters, digits and the underscore, plus non-ASCII letters and decimal digits.
bool isWordChar(std::uint16_t c);
// Identifier start: ASCII letters, the underscore, non-ASCII XID_Start.
bool isIdentifierStart(std::uint16_t c);
// Identifier continuation: ASCII letters, digits, the underscore, non-ASCII XID_Continue.
bool isIdentifierContinue(std::uint16_t c);
// Simple lower-case mapping used by case-insensitive search.
std::uint16_t foldCase(std::uint16_t c);

// Appends a code point as UTF-8; a lone surrogate is written as U+FFFD.
inline void appendUtf8(std::string& out, std::uint16_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace lumo::text
