#pragma once
// A harness with one widget body drawn every frame, pointer gestures that run
// the body in each of their frames, and read-back over every draw list of the
// last frame (popups draw into their own lists).
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "ui/text/text.h"
#include "ui_fixture.h"

namespace lumo::ui::test {

struct WidgetRig {
    explicit WidgetRig(ImVec2 display = ImVec2(1200, 860), float scale = 1.0f) : h(display, scale) {}
    UiHarness h;
    std::function<void()> body;

    void frame(float dt = 1.0f / 60.0f) {
        h.frame([&](ImDrawList*) {
            if (body) body();
        }, dt);
    }
    void move(ImVec2 p) {
        h.mouseMove(p);
        frame();
    }
    // Hover, press and release at p, each in its own frame; then time passes so
    // that the next click is not a double click.
    void click(ImVec2 p, int button = 0, bool settle = true) {
        move(p);
        h.mouseDown(button);
        frame();
        h.mouseUp(button);
        frame();
        if (settle) frame(0.5f);
    }
    void key(ImGuiKey k) {
        h.key(k, true);
        frame();
        h.key(k, false);
        frame();
    }
    void type(const char* utf8) {
        h.type(utf8);
        frame();
    }

    // Glyphs of a text kind over every draw list of the last frame (spaces draw
    // nothing, so they are not in the text).
    static std::vector<UiHarness::Glyph> glyphs(UiContext& ui, TextKind kind) {
        const TextStyle style = textStyle(kind);
        std::vector<UiHarness::Glyph> out;
        const ImDrawData* data = ImGui::GetDrawData();
        if (data == nullptr) return out;
        for (const ImDrawList* list : data->CmdLists) {
            auto g = UiHarness::glyphs(*list, ui.fonts[style.fontIndex], style.size);
            out.insert(out.end(), g.begin(), g.end());
        }
        return out;
    }
    std::string text(TextKind kind) { return UiHarness::text(glyphs(h.ui(), kind)); }
    // Centre of the first glyph of the first occurrence of a word (NaN when absent).
    ImVec2 find(TextKind kind, const std::string& word) {
        const auto g = glyphs(h.ui(), kind);
        const std::string all = UiHarness::text(g);
        const auto at = all.find(word);
        if (at == std::string::npos) return {NAN, NAN};
        const Quad& q = g[at].quad;
        return {(q.min.x + q.max.x) / 2.0f, (q.min.y + q.max.y) / 2.0f};
    }
    // Colour (0xAARRGGBB) of the first glyph of a word.
    std::uint32_t colourOf(TextKind kind, const std::string& word) {
        const auto g = glyphs(h.ui(), kind);
        const auto at = UiHarness::text(g).find(word);
        return at == std::string::npos ? 0u : argb(g[at].quad.colour);
    }
};

} // namespace lumo::ui::test
