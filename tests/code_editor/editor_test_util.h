#pragma once
// Helpers shared by the code editor tests: lines as UTF-16 strings, colours as
// palette indices, and compact coordinates.
#include "code_editor/text_editor.h"

#include <string>
#include <vector>

namespace code_editor_test {

using Coord = TextEditor::Coordinate;
using PI = TextEditor::PaletteIndex;

inline std::u16string lineText(const TextEditor& e, std::uint64_t line) {
    std::u16string out;
    for (const TextEditor::Glyph& g : e.line(line).glyphs) out.push_back(static_cast<char16_t>(g.codepoint));
    return out;
}

inline std::vector<std::u16string> lines(const TextEditor& e) {
    std::vector<std::u16string> out;
    for (std::size_t i = 0; i < e.lineCount(); ++i) out.push_back(lineText(e, i));
    return out;
}

inline std::vector<PI> colours(const TextEditor& e, std::uint64_t line) {
    std::vector<PI> out;
    for (const TextEditor::Glyph& g : e.line(line).glyphs) out.push_back(static_cast<PI>(g.colour));
    return out;
}

} // namespace code_editor_test
