#pragma once
// Reading back what the last frame drew: the text of a kind over every draw
// list, and where a word of it sits.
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

inline std::string drawnText(lumo::ui::test::UiHarness& ui, lumo::ui::TextKind kind) {
    return lumo::ui::test::UiHarness::text(drawnGlyphs(ui, kind));
}

// Every kind's text of the last frame, one after the other.
inline std::string allDrawnText(lumo::ui::test::UiHarness& ui) {
    std::string all;
    for (lumo::ui::TextKind k = 0; k <= 8; ++k) all += drawnText(ui, k) + "\n";
    return all;
}

// Centre of the first glyph of the first occurrence of a word (NaN when absent).
inline ImVec2 findText(lumo::ui::test::UiHarness& ui, lumo::ui::TextKind kind, const std::string& word) {
    const auto g = drawnGlyphs(ui, kind);
    const auto at = lumo::ui::test::UiHarness::text(g).find(word);
    if (at == std::string::npos) return {NAN, NAN};
    const auto& q = g[at].quad;
    return {(q.min.x + q.max.x) / 2.0f, (q.min.y + q.max.y) / 2.0f};
}

} // namespace editortest
