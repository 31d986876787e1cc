#pragma once
// Character classes of the code editor, for 16-bit code points (the editor holds
// nothing beyond U+FFFF). Every lookup is a bisection over sorted range tables;
// ASCII is answered without a table.
#include <cstdint>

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

} // namespace lumo::text
