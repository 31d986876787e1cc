#pragma once
// Reading back what the last frame drew: the text of a kind over every draw
// list, and where a word of it sits. Glyphs carry no blanks, and kinds that
// upper-case their text draw it so: words are compared the same way.
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>

#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui_fixture.h"

namespace editortest {

inline std::vector<lumo::ui::test::UiHarness::Glyph> drawnGlyphs(lumo::ui::test::UiHarness& ui,
                                                                 lumo::ui::TextKind kind) {
    lumo::ui::ContextGuard guard(ui.ui());
    const lumo::ui::TextStyle style = lumo::ui::textStyle(kind);
    std::vector<lumo::ui::test::UiHarness::Glyph> out;
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return out;
    for (const ImDrawList* list : data->CmdLists) {
        auto g = lumo::ui::test::UiHarness::glyphs(*list, ui.ui().fonts[style.fontIndex], style.size);
        out.insert(out.end(), g.begin(), g.end());
    }
    return out;
}

// A word as a kind draws it: without blanks, upper-cased where the kind says.
inline std::string asDrawn(lumo::ui::TextKind kind, std::string word) {
    std::string out;
    const bool upper = lumo::ui::textStyle(kind).upperCase;
    for (char c : word)
        if (c != ' ') out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    return out;
}

inline std::string drawnText(lumo::ui::test::UiHarness& ui, lumo::ui::TextKind kind) {
    return lumo::ui::test::UiHarness::text(drawnGlyphs(ui, kind));
}

// Whether the last frame drew the word in the kind.
inline bool drew(lumo::ui::test::UiHarness& ui, lumo::ui::TextKind kind, const std::string& word) {
    return drawnText(ui, kind).find(asDrawn(kind, word)) != std::string::npos;
}

// In any kind.
inline bool drewAnywhere(lumo::ui::test::UiHarness& ui, const std::string& word) {
    for (lumo::ui::TextKind k = 0; k <= 8; ++k)
        if (drew(ui, k, word)) return true;
    return false;
}

// Centre of the first glyph of the first occurrence of a word (NaN when absent).
inline ImVec2 findText(lumo::ui::test::UiHarness& ui, lumo::ui::TextKind kind, const std::string& word) {
    const auto g = drawnGlyphs(ui, kind);
    const auto at = lumo::ui::test::UiHarness::text(g).find(asDrawn(kind, word));
    if (at == std::string::npos) return {NAN, NAN};
    const auto& q = g[at].quad;
    return {(q.min.x + q.max.x) / 2.0f, (q.min.y + q.max.y) / 2.0f};
}

// The word in whichever kind drew it first (NaN when none did).
inline ImVec2 findAnyText(lumo::ui::test::UiHarness& ui, const std::string& word) {
    for (lumo::ui::TextKind k = 0; k <= 8; ++k) {
        const ImVec2 at = findText(ui, k, word);
        if (!std::isnan(at.x)) return at;
    }
    return {NAN, NAN};
}

} // namespace editortest
