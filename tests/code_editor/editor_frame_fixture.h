#pragma once
// A TextEditor drawn in frames of the toolkit's headless harness, with the
// keyboard focus, a clipboard of its own and helpers that press key chords and
// click on document positions.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "code_editor/text_editor.h"
#include "tests/ui/ui_fixture.h"
#include "ui/text/text.h"

namespace code_editor_test {

// The harness keeps one context at a time, so one clipboard buffer serves.
inline std::string& clipboardText() {
    static std::string text;
    return text;
}
inline int& clipboardWrites() {
    static int n = 0;
    return n;
}

class EditorFrame {
public:
    static constexpr float kLeft = 10.0f;
    static constexpr float kTop = 20.0f;

    // drawEditor: draws another editor in place of `e` (the editor it draws
    // asks for the focus itself).
    explicit EditorFrame(ImVec2 size = ImVec2(600, 400), std::function<void()> draw = {})
        : drawEditor(std::move(draw)), size_(size) {
        ImGuiPlatformIO& pio = ImGui::GetPlatformIO(h.ui().imgui);
        pio.Platform_SetClipboardTextFn = [](ImGuiContext*, const char* text) {
            clipboardText() = text;
            ++clipboardWrites();
        };
        pio.Platform_GetClipboardTextFn = [](ImGuiContext*) { return clipboardText().c_str(); };
        clipboardText().clear();
        clipboardWrites() = 0;
        e.requestFocus();
        frame();
        frame();
    }

    // One frame of the editor at (kLeft, kTop) in the monospace text kind.
    void frame(float dt = 1.0f / 60.0f) {
        h.frame(
            [&](ImDrawList*) {
                lumo::ui::FontScope scope(5);
                font = ImGui::GetFont();
                fontSize = ImGui::GetFontSize();
                ImGui::SetCursorScreenPos(ImVec2(kLeft, kTop));
                if (drawEditor)
                    drawEditor();
                else
                    changed = e.render("editor", {size_.x, size_.y}, 0,
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_HorizontalScrollbar);
                ImGuiWindow* child = ImGui::GetCurrentWindow()->DC.ChildWindows.back();
                focused = ImGui::GetCurrentContext()->NavWindow == child;
                list.CmdBuffer = child->DrawList->CmdBuffer;
                list.IdxBuffer = child->DrawList->IdxBuffer;
                list.VtxBuffer = child->DrawList->VtxBuffer;
                scrollX = child->Scroll.x;
                scrollY = child->Scroll.y;
                if (after) after();
            },
            dt);
    }

    static void mods(ImGuiKeyChord chord, lumo::ui::test::UiHarness& h, bool down) {
        for (ImGuiKey m : {ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt, ImGuiMod_Super})
            if (chord & m) h.key(m, down);
    }

    // Presses and releases a chord (each in its own frame).
    void press(ImGuiKeyChord chord) {
        const ImGuiKey key = static_cast<ImGuiKey>(chord & ~ImGuiMod_Mask_);
        mods(chord, h, true);
        h.key(key, true);
        frame();
        h.key(key, false);
        mods(chord, h, false);
        frame();
    }

    void type(const std::string& utf8) {
        h.type(utf8);
        frame();
    }

    // Another window takes the keyboard focus in the next frame and keeps
    // being drawn after the editor from then on; two frames are drawn.
    void focusAnotherWindow() {
        auto first = std::make_shared<bool>(true);
        after = [first] {
            ImGui::Begin("other");
            if (*first) ImGui::SetWindowFocus();
            *first = false;
            ImGui::End();
        };
        frame();
        frame();
    }

    TextEditor::ViewMetrics metrics() const { return e.viewMetrics(); }

    // Screen point inside the glyph cell (line, column), at a fraction of its width.
    ImVec2 at(std::uint64_t line, double column, float fraction = 0.25f) const {
        const auto m = e.viewMetrics();
        return ImVec2(m.origin.x + m.textStart + static_cast<float>(column + fraction) * m.advance,
                      m.origin.y + (static_cast<float>(line) + 0.5f) * m.lineHeight);
    }

    // A full click at a point: press in one frame, release in the next.
    void click(ImVec2 p, ImGuiKeyChord modifiers = 0) {
        mods(modifiers, h, true);
        h.mouseMove(p);
        h.mouseDown(0);
        frame();
        h.mouseUp(0);
        frame();
        mods(modifiers, h, false);
        frame(0.5f); // the next click is not part of a double click
    }
    // Clicks quickly enough to count as one double or triple click.
    void clicks(ImVec2 p, int n, ImGuiKeyChord modifiers = 0) {
        mods(modifiers, h, true);
        h.mouseMove(p);
        for (int i = 0; i < n; ++i) {
            h.mouseDown(0);
            frame();
            h.mouseUp(0);
            frame();
        }
        mods(modifiers, h, false);
        frame(0.5f);
    }

    std::function<void()> drawEditor;
    lumo::ui::test::UiHarness h{ImVec2(800, 600)};
    TextEditor e;
    ImDrawList list{nullptr};
    std::function<void()> after;  // more of the frame, after the editor
    ImFont* font = nullptr;
    float fontSize = 0.0f;
    bool changed = false;
    bool focused = false;
    float scrollX = 0.0f;
    float scrollY = 0.0f;

private:
    ImVec2 size_;
};

} // namespace code_editor_test
