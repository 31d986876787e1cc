#include "editor/pages/script_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "editor/movement/movement_editor.h"
#include "editor/script_help/script_help.h"
#include "editor/view/editor_context.h"
#include "editor_rig.h"
#include "page_input.h"
#include "script/script_runtime.h"
#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/text/text.h"

namespace {
namespace script_page_test {

namespace {

using namespace lumo::editor;
using lumo::ui::Rect;
using lumo::ui::test::UiHarness;

constexpr std::uint32_t kProblemColour = 0xFFD0A828;
constexpr std::uint32_t kAccent = 0xFF8DC63F;

std::string withoutBlanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\n' && c != '\t') out += c;
    return out;
}

// A script page over a real instrument, drawn at (0, 0, 1200, 700).
struct PageRig : editortest::Instrument {
    UiHarness ui{ImVec2(1200, 860)};
    MovementEditor movement;
    EditorContext context;
    ScriptPage page;
    Rect area{0, 0, 1200, 700};

    PageRig() {
        context = pageContext();
        context.movement = &movement;
        frame();
    }
    void frame() {
        ui.frame([&](ImDrawList*) { page.draw(area, context); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    // The glyphs of a text kind drawn by every window of the last frame
    // (foreground last), window by window.
    std::vector<UiHarness::Glyph> glyphs(lumo::ui::TextKind kind, bool popupsOnly = false) {
        const lumo::ui::TextStyle style = lumo::ui::textStyle(kind);
        lumo::ui::ContextGuard guard(ui.ui());
        ImGuiContext& g = *ImGui::GetCurrentContext();
        std::vector<UiHarness::Glyph> out;
        for (ImGuiWindow* w : g.Windows) {
            if (!w->WasActive || w->Hidden) continue;
            if (popupsOnly && (w->RootWindow->Flags & ImGuiWindowFlags_Popup) == 0) continue;
            auto some = UiHarness::glyphs(*w->DrawList, ui.ui().fonts[style.fontIndex], style.size);
            out.insert(out.end(), some.begin(), some.end());
        }
        if (!popupsOnly) {
            auto fg = UiHarness::glyphs(*ImGui::GetForegroundDrawList(ImGui::GetMainViewport()),
                                        ui.ui().fonts[style.fontIndex], style.size);
            out.insert(out.end(), fg.begin(), fg.end());
        }
        return out;
    }
    std::string text(lumo::ui::TextKind kind, bool popupsOnly = false) {
        return UiHarness::text(glyphs(kind, popupsOnly));
    }
    // Where a run of text (blanks left out) was drawn: its first glyph.
    std::optional<UiHarness::Glyph> find(std::string_view wanted, lumo::ui::TextKind kind, bool popupsOnly = false) {
        const auto all = glyphs(kind, popupsOnly);
        const std::string joined = UiHarness::text(all);
        const std::size_t at = joined.find(withoutBlanks(wanted));
        if (at == std::string::npos) return std::nullopt;
        return all[at];
    }
    bool click(std::string_view wanted, lumo::ui::TextKind kind, bool popupsOnly = false) {
        const auto g = find(wanted, kind, popupsOnly);
        if (!g) return false;
        const ImVec2 p((g->quad.min.x + g->quad.max.x) / 2, (g->quad.min.y + g->quad.max.y) / 2);
        editortest::pressRelease(*this, p);
        frames(2); // a popup opened by the click shows after its measuring frame
        return true;
    }
    // A click into the editor's text area, then the caret to the end.
    void focusEditorAtEnd() {
        editortest::pressRelease(*this, ImVec2(500, 400));
        frame();
        page.codeEditor().focus();
        frames(2);
        ui.key(ImGuiMod_Ctrl, true);
        ui.key(ImGuiKey_End, true);
        frame();
        ui.key(ImGuiKey_End, false);
        ui.key(ImGuiMod_Ctrl, false);
        frame();
    }
    void type(std::string_view s) {
        ui.type(s);
        frame();
        frame();
    }
    std::string status() { return text(1); }

    ScriptRuntime& runtime() { return *scriptRuntimeOf(synth().script()); }
};

TEST(ScriptPage, FirstFrameWithoutAScript) {
    PageRig rig;
    EXPECT_EQ(rig.page.codeEditor().text(), "");
    const std::string labels = rig.status();
    EXPECT_NE(labels.find("Noscript"), std::string::npos) << labels;
    EXPECT_NE(labels.find("Noneyet"), std::string::npos) << labels;
    // Apply and Revert do nothing: there is nothing to apply.
    ASSERT_TRUE(rig.click("Apply", 1));
    ASSERT_TRUE(rig.click("Revert", 1));
    EXPECT_EQ(rig.synth().scriptSource(), "");
    EXPECT_NE(rig.status().find("Noscript"), std::string::npos);
}

TEST(ScriptPage, TypingThenApplyReachesTheEngineAndItsLogShows) {
    PageRig rig;
    const std::string first = "on init\n  log(\"hello\", 1)\nend\n";
    rig.session.tracked().setScript(first);
    rig.frame();
    EXPECT_EQ(rig.page.codeEditor().text(), first);
    EXPECT_NE(rig.status().find("Applied"), std::string::npos);
    EXPECT_NE(rig.text(5).find("oninit"), std::string::npos); // the outline

    rig.focusEditorAtEnd();
    rig.type("#");
    const std::string edited = first + "#";
    ASSERT_EQ(rig.page.codeEditor().text(), edited);
    EXPECT_NE(rig.status().find("Notapplied"), std::string::npos);
    EXPECT_EQ(rig.synth().scriptSource(), first);

    ASSERT_TRUE(rig.click("Apply", 1));
    EXPECT_EQ(rig.synth().scriptSource(), edited);
    EXPECT_EQ(rig.page.applied(), edited);
    EXPECT_NE(rig.status().find("Applied"), std::string::npos);
    EXPECT_EQ(rig.status().find("Notapplied"), std::string::npos);

    // The audio thread adopts the program at its next block; its log lines
    // reach the console at the next frame.
    rig.renderBlocks(4);
    rig.frame();
    ASSERT_FALSE(rig.page.console().empty());
    EXPECT_EQ(rig.page.console().back(), "hello 1");
    EXPECT_NE(rig.text(5).find("hello1"), std::string::npos);

    // Revert goes back to what plays.
    rig.focusEditorAtEnd();
    rig.type("x");
    EXPECT_NE(rig.status().find("Notapplied"), std::string::npos);
    ASSERT_TRUE(rig.click("Revert", 1));
    EXPECT_EQ(rig.page.codeEditor().text(), edited);
}

TEST(ScriptPage, AProblemBlocksApplyAndItsRowLeadsToTheLine) {
    PageRig rig;
    const std::string good = "on init\n  log(1)\nend\n";
    rig.session.tracked().setScript(good);
    rig.frame();
    rig.focusEditorAtEnd();
    // Line 3 calls what does not exist.
    rig.page.codeEditor().setText("on init\n  log(1)\n  nosuch(2)\nend\n");
    rig.frames(2);
    ASSERT_EQ(rig.page.problems().size(), 1u);
    EXPECT_EQ(rig.page.problems()[0].line, 3);
    const std::string labels = rig.status();
    EXPECT_NE(labels.find("1problem"), std::string::npos) << labels;
    const auto count = rig.find("1 problem", 1);
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(count->quad.colour, lumo::ui::toImColour(kProblemColour));
    const std::string row = "Line 3: " + rig.page.problems()[0].message;
    ASSERT_TRUE(rig.find(row, 1).has_value()) << labels;

    // Apply stays disabled and says why.
    const auto apply = rig.find("Apply", 1);
    ASSERT_TRUE(apply.has_value());
    rig.ui.mouseMove(apply->quad.min);
    rig.frames(40);
    bool tip = false;
    for (lumo::ui::TextKind k = 0; k < 9; ++k)
        tip = tip || rig.text(k).find(withoutBlanks("Fix the problems first")) != std::string::npos;
    EXPECT_TRUE(tip);
    ASSERT_TRUE(rig.click("Apply", 1));
    EXPECT_EQ(rig.synth().scriptSource(), good);

    // The problem row moves the caret to its line and focuses the editor.
    rig.page.codeEditor().goToLine(1);
    ASSERT_TRUE(rig.click(row, 1));
    EXPECT_EQ(rig.page.codeEditor().cursorPosition().line, 3);
    rig.type("#");
    EXPECT_EQ(rig.page.codeEditor().text().find("\n#"), std::string("on init\n  log(1)").size());
}

// A short page (the keys panel and the sources tray both shown) still lists
// three problems and leaves the console its lines: the Depth knob moves
// beside the code instead.
TEST(ScriptPage, AShortPageKeepsThreeProblemsAndTheConsole) {
    for (const float height : {580.0f, 330.0f, 290.0f}) {
        SCOPED_TRACE(height);
        PageRig rig;
        rig.area = Rect{0, 0, 1200, height};
        rig.page.codeEditor().setText("on init\n  nosuch(1)\n  nosuch(2)\n  nosuch(3)\n  nosuch(4)\nend\n");
        rig.frames(2);
        ASSERT_EQ(rig.page.problems().size(), 4u);
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& p = rig.page.problems()[i];
            EXPECT_TRUE(rig.find("Line " + std::to_string(p.line) + ": " + p.message, 1).has_value()) << i;
        }
        const auto console = rig.find("CONSOLE", 3);
        ASSERT_TRUE(console.has_value());
        EXPECT_LE(console->quad.min.y, height - 95.0f);
        const auto depth = rig.find("DEPTH", 3);
        ASSERT_TRUE(depth.has_value());
        EXPECT_GE(depth->quad.min.y, 0.0f);
    }
}

TEST(ScriptPage, AnotherScriptInTheEngineReplacesUnappliedEdits) {
    PageRig rig;
    const std::string a = "on init\n  log(\"a\")\nend\n";
    rig.session.tracked().setScript(a);
    rig.frame();
    rig.focusEditorAtEnd();
    rig.type("#");
    // The same script again: the edits stay.
    rig.session.tracked().setScript(a);
    rig.frame();
    EXPECT_EQ(rig.page.codeEditor().text(), a + "#");
    // A preset with another script replaces them.
    const std::string b = "on note\n  modulate(\"filt_cutoff\", 100)\nend\n";
    rig.session.tracked().setScript(b);
    rig.frame();
    EXPECT_EQ(rig.page.codeEditor().text(), b);
    EXPECT_EQ(rig.page.applied(), b);
    EXPECT_NE(rig.text(5).find("onnote"), std::string::npos);
}

TEST(ScriptPage, AddHandlerAppendsTheTemplateWithTheCaretOnItsEmptyLine) {
    PageRig rig;
    ASSERT_TRUE(rig.click("Add handler", 1));
    ASSERT_TRUE(rig.click("on init", 2, true)) << rig.text(2, true);
    const std::string expected = "\n" + handlerTemplateText(handlerTemplates()[0]);
    EXPECT_EQ(rig.page.codeEditor().text(), expected);
    const auto feeds = std::count(expected.begin(), expected.end(), '\n');
    EXPECT_EQ(rig.page.codeEditor().cursorPosition().line, feeds - 1);

    // The cc template follows after one blank line.
    ASSERT_TRUE(rig.click("Add handler", 1));
    ASSERT_TRUE(rig.click("on cc(1)", 2, true));
    const std::string text = rig.page.codeEditor().text();
    EXPECT_EQ(text, expected + "\n" + handlerTemplateText(handlerTemplates()[6]));
    const auto outline = scanHandlers(text);
    ASSERT_EQ(outline.size(), 2u);
    EXPECT_EQ(outline[1].header, "on cc(1)");
}

TEST(ScriptPage, SamplesAndParametersInsertAtTheCaret) {
    PageRig rig;
    ASSERT_TRUE(rig.click("Samples", 1));
    const std::string menu = rig.text(2, true);
    EXPECT_NE(menu.find("Pressuretriggersnote"), std::string::npos) << menu;
    ASSERT_TRUE(rig.click("Global counter", 2, true)) << menu;
    EXPECT_EQ(rig.page.codeEditor().text(), scriptSamples()[11].code);

    rig.focusEditorAtEnd();
    rig.type("x = get(");
    ASSERT_TRUE(rig.click("Parameter", 1));
    rig.frames(3);
    // The search box has the keys: narrow the list, then click the row.
    rig.type("filt_cutoff");
    rig.frames(2);
    const auto rows = rig.glyphs(2, true);
    const std::size_t at = UiHarness::text(rows).rfind("filt_cutoff");
    ASSERT_NE(at, std::string::npos) << UiHarness::text(rows);
    const auto& g = rows[at];
    rig.ui.mouseMove(ImVec2(g.quad.min.x + 2, (g.quad.min.y + g.quad.max.y) / 2));
    rig.frame();
    rig.ui.mouseDown();
    rig.frame();
    rig.ui.mouseUp();
    rig.frames(2);
    EXPECT_EQ(rig.page.codeEditor().text(), std::string(scriptSamples()[11].code) + "x = get(\"filt_cutoff\")");
}

TEST(ScriptPage, ConsoleKeepsTheNewestLinesOfTheRing) {
    PageRig rig;
    rig.session.tracked().setScript("on tick\n  log(\"tick\", index)\nend\n");
    rig.renderBlocks(1);
    rig.frame();
    const std::size_t before = rig.page.console().size();
    // 70 lines between two frames: the ring holds the newest 64.
    rig.renderBlocks(70);
    rig.frame();
    EXPECT_EQ(rig.page.console().size(), before + 64);
    EXPECT_EQ(rig.page.console().back(), rig.runtime().logMessage(rig.runtime().logSequence() - 1));
    // At most 500 lines stay.
    for (int i = 0; i < 10; ++i) {
        rig.renderBlocks(60);
        rig.frame();
    }
    EXPECT_EQ(rig.page.console().size(), ScriptPage::kConsoleLines);
    EXPECT_EQ(rig.page.console().back(), rig.runtime().logMessage(rig.runtime().logSequence() - 1));
}

TEST(ScriptPage, CallTipShowsTheCurrentArgumentWhileTyping) {
    PageRig rig;
    rig.session.tracked().setScript("var x = 1\non init\n");
    rig.frame();
    rig.focusEditorAtEnd();
    rig.type("  log(clamp(x, ");
    const auto lo = rig.find("clamp(x, lo, hi)", 5);
    ASSERT_TRUE(lo.has_value()) << rig.text(5);
    // The second argument is current: "lo" in the accent.
    const auto all = rig.glyphs(5);
    const std::string joined = UiHarness::text(all);
    const std::size_t at = joined.rfind("clamp(x,lo,hi)");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(all[at + 8].ch, 'l');
    EXPECT_EQ(all[at + 8].quad.colour, lumo::ui::toImColour(kAccent));
    EXPECT_NE(all[at + 6].quad.colour, lumo::ui::toImColour(kAccent));
    // After the closing parenthesis the tip is that of log.
    rig.type("0, 1)");
    EXPECT_EQ(rig.text(5).find("clamp(x,lo,hi)"), std::string::npos);
    EXPECT_NE(rig.text(5).find("log(values...)"), std::string::npos);
}

TEST(ScriptPage, OutlineRowsGoToTheirHandler) {
    PageRig rig;
    rig.session.tracked().setScript("on init\nend\n\non note\n  log(pitch)\nend\n");
    rig.frame();
    ASSERT_TRUE(rig.click("on note", 5));
    EXPECT_EQ(rig.page.codeEditor().cursorPosition().line, 4);
    ASSERT_TRUE(rig.click("on init", 5));
    EXPECT_EQ(rig.page.codeEditor().cursorPosition().line, 1);
}

} // namespace

namespace {

// The side columns keep their 170 and 280 units while the code between them
// keeps half the page; on a narrower page (200 % on a small display) they
// yield in that proportion. The toolbar's buttons keep their own widths and
// go on into a second row when the code column is too narrow for all five.
TEST(ScriptPage, CodeKeepsHalfANarrowPageAndItsToolbarWraps) {
    const struct {
        float scale;
        float logicalWidth;
        bool design; // the side columns keep their units
        int rows; // 0: as many as it takes
    } cases[] = {{1.0f, 1160.0f, true, 1}, {2.0f, 1160.0f, true, 1}, {1.5f, 850.0f, false, 0},
                 {2.0f, 640.0f, false, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " x " + std::to_string(c.logicalWidth));
        const float width = c.logicalWidth * c.scale;
        UiHarness ui(ImVec2(width, 600.0f * c.scale), c.scale);
        ui.frame([&](ImDrawList*) {
            const float s = lumo::ui::scale();
            ASSERT_FLOAT_EQ(s, c.scale);
            const ScriptColumns columns = scriptColumns(width);
            const float code = width - columns.handlers - columns.right - 20.0f * s;
            if (c.design) {
                EXPECT_FLOAT_EQ(columns.handlers, 170.0f * s);
                EXPECT_FLOAT_EQ(columns.right, 280.0f * s);
            } else {
                EXPECT_NEAR(code, width / 2.0f, 0.01f);
                EXPECT_NEAR(columns.handlers / columns.right, 170.0f / 280.0f, 1e-4f);
            }
            // The toolbar in the code panel's content (10 units inside it).
            const Rect row{20.0f, 50.0f, code - 20.0f * s, 24.0f * s};
            const ScriptToolbarLayout toolbar = scriptToolbarLayout(row);
            if (c.rows > 0) {
                EXPECT_EQ(toolbar.rows, c.rows);
            }
            const std::array<std::string_view, 5> labels = {"Apply", "Revert", "Add handler", "Samples", "Parameter"};
            lumo::ui::ButtonOptions compact;
            compact.compact = true;
            for (std::size_t i = 0; i < labels.size(); ++i) {
                const Rect& b = toolbar.buttons[i];
                EXPECT_FLOAT_EQ(b.width, lumo::ui::buttonSize(labels[i], compact).x) << labels[i];
                EXPECT_LE(b.x + b.width, row.x + row.width + 0.01f) << labels[i];
                EXPECT_FLOAT_EQ(b.height, row.height);
                if (i == 0) continue;
                const Rect& before = toolbar.buttons[i - 1];
                const bool sameRow = b.y == before.y;
                EXPECT_TRUE(sameRow ? b.x >= before.x + before.width : b.y >= before.y + before.height) << labels[i];
            }
            // The status reads whole: beside the last button or on a row below.
            EXPECT_GE(toolbar.status.width, scriptStatusWidth());
            EXPECT_TRUE(toolbar.status.y == toolbar.buttons[4].y ||
                        toolbar.status.y >= toolbar.buttons[4].y + toolbar.buttons[4].height);
        });
    }
}

} // namespace

} // namespace script_page_test
} // namespace
