// Every page of the editor, drawn in the room the view gives it with the keys
// panel and the sources tray shown or hidden: no text is drawn too small to
// read, no knob is squeezed below its legible size, and nothing leaves the
// page's rectangle.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "editor/pages/effects_model.h"
#include "editor/pages/legible.h"
#include "editor/simple/simple_view.h"
#include "editor/view/editor_view.h"
#include "editor_rig.h"
#include "ui/core/context.h"

namespace lumo::editor::page_legibility_test {
namespace {

using lumo::ui::Rect;
using lumo::ui::test::Quad;
using lumo::ui::test::UiHarness;

struct DrawnGlyph {
    float size = 0.0f; // font pixels
    char ch = 0;
    Quad quad;
};

// Every glyph the last frame drew, with the pixel size of the font it came
// from, found by its place in the atlas.
std::vector<DrawnGlyph> drawnGlyphs(UiHarness& ui) {
    lumo::ui::ContextGuard guard(ui.ui());
    struct Key {
        float u0, v0, u1, v1;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<float>()(k.u0) ^ (std::hash<float>()(k.v0) << 1) ^ (std::hash<float>()(k.u1) << 2) ^
                   (std::hash<float>()(k.v1) << 3);
        }
    };
    std::unordered_map<Key, std::pair<float, char>, KeyHash> atlas;
    const ImFontAtlasBuilder* builder = ImGui::GetIO().Fonts->Builder;
    for (int i = 0; i < builder->BakedPool.Size; ++i) {
        const ImFontBaked& baked = builder->BakedPool[i];
        if (baked.WantDestroy) continue;
        for (const ImFontGlyph& g : baked.Glyphs)
            if (g.Visible)
                atlas[Key{g.U0, g.V0, g.U1, g.V1}] = {baked.Size, g.Codepoint < 128 ? static_cast<char>(g.Codepoint)
                                                                                      : '?'};
    }
    std::vector<DrawnGlyph> out;
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return out;
    for (const ImDrawList* list : data->CmdLists)
        for (const Quad& q : UiHarness::quads(*list)) {
            const auto at = atlas.find(Key{q.uvMin.x, q.uvMin.y, q.uvMax.x, q.uvMax.y});
            if (at != atlas.end()) out.push_back({at->second.first, at->second.second, q});
        }
    return out;
}

enum Strips : unsigned { kNone = 0, kKeys = 1, kTray = 2, kBoth = 3 };

struct PageCase {
    const char* name;
    std::uint32_t mode;
    std::int32_t page;
    std::uint32_t performSub = kPerformArpeggiator;
    // Words of controls that must show (not clipped away), as drawn: no blanks.
    std::vector<std::string> words = {};
};

const std::vector<PageCase> kPages = {
    {"oscillators", kAdvancedMode, kOscillatorsPage, 0, {"Poly", "Mono", "LP", "BP", "Warm", "Glide", "BLOOM", "Tune", "Amount", "Position"}},
    {"filter & amp", kAdvancedMode, kFilterAmpPage, 0, {"Series", "Split", "Cutoff", "Key", "Attack", "Release"}},
    {"modulation", kAdvancedMode, kModulationPage, 0, {"Rate", "Delay", "Fade", "1-Shot", "Depth", "BendTime", "E1", "M2"}},
    {"matrix", kAdvancedMode, kMatrixPage},
    {"effects", kAdvancedMode, kEffectsPage, 0, {"Texture", "Distortion", "Auto-Filter", "Stutter", "ShimDamp"}},
    {"perform: arpeggiator", kAdvancedMode, kPerformPage, kPerformArpeggiator, {"Pattern", "Tempo", "Gate", "RatchetFade", "Legato"}},
    {"perform: chord", kAdvancedMode, kPerformPage, kPerformChord, {"Voicing", "Latch", "Root", "Scale", "Tuning"}},
    {"perform: script", kAdvancedMode, kPerformPage, kPerformScript, {"Apply", "Depth"}},
    {"motion", kAdvancedMode, kMotionPage},
    {"simple sound", kSimpleMode, kSimpleSoundPage},
    {"simple motion", kSimpleMode, kSimpleMotionPage},
};

// An instrument behind a view at the design size times the UI scale.
struct ScaledRig : editortest::Instrument {
    explicit ScaledRig(float uiScale)
        : ui(ImVec2(1200.0f * uiScale, 860.0f * uiScale), uiScale),
          view(std::make_unique<EditorView>(store, session, synthView, nullptr, hooks())) {}
    EditorHooks hooks() {
        EditorHooks h;
        h.performance = engine.get();
        h.snapshot = &engine->snapshot();
        h.scope = &engine->scopeCapture();
        return h;
    }

    // Shows the page with the strips, lets the view lay it out, then draws the
    // page alone into the rectangle the view gave it.
    Rect drawPageAlone(const PageCase& c, unsigned strips, std::map<std::string, Rect, std::less<>>& areas) {
        EditorContext& context = view->context();
        context.mode = c.mode;
        if (c.mode == kAdvancedMode) context.page = c.page;
        else context.simplePage = c.page;
        view->performTab().subPage = c.performSub;
        view->setKeysShown((strips & kKeys) != 0);
        view->setSourcesShown((strips & kTray) != 0);
        context.areas = nullptr;
        ui.rootFrame(*view);
        ui.rootFrame(*view);
        const Rect page = view->lastLayout().page;
        const lumo::ui::FrameInfo frame = ui.lastFrame();
        context.areas = &areas;
        // Twice: glyphs baked in the first are in place for the second.
        for (int i = 0; i < 2; ++i) {
            areas.clear();
            ui.frame([&](ImDrawList*) {
                switch (c.mode == kSimpleMode ? -1 : c.page) {
                case kOscillatorsPage: view->oscillators().draw(page, context, context.session); break;
                case kFilterAmpPage: view->filterAmpTab().draw(page, context); break;
                case kModulationPage: view->modulation().draw(page, context, frame); break;
                case kMatrixPage: view->matrixTab().draw(page, context); break;
                case kEffectsPage: view->effects().draw(page, context); break;
                case kPerformPage: view->performTab().draw(page, context); break;
                case kMotionPage: view->motionTab().draw(page, context, *context.session); break;
                default: view->simple().draw(page, c.page); break;
                }
            });
        }
        context.areas = nullptr;
        return page;
    }

    UiHarness ui;
    std::unique_ptr<EditorView> view;
};

const char* stripName(unsigned strips) {
    switch (strips) {
    case kKeys: return "keys";
    case kTray: return "tray";
    case kBoth: return "keys+tray";
    default: return "none";
    }
}

bool inside(const Rect& outer, ImVec2 min, ImVec2 max, float slack) {
    return min.x >= outer.x - slack && min.y >= outer.y - slack && max.x <= outer.x + outer.width + slack &&
           max.y <= outer.y + outer.height + slack;
}

// At the design size and at the next UI size, on every page with each strip
// combination: every knob shows its label and value at a legible size, no text
// anywhere is shrunk to a few pixels, and text and marked parts stay inside
// the page.
TEST(PageLegibility, EveryPageReadsWithTheStripsShown) {
    for (const float uiScale : {1.0f, 1.25f}) {
        ScaledRig rig(uiScale);
        // Pixel sizes are whole numbers: the floors are too.
        const float knobFloor = std::floor(kLegibleTextPixels * uiScale);
        const float anyFloor = std::floor(kSmallestTextPixels * uiScale);
        for (const PageCase& c : kPages)
            for (unsigned strips : {kNone, kKeys, kTray, kBoth}) {
                SCOPED_TRACE(std::string(c.name) + ", strips " + stripName(strips) + ", UI size " +
                             std::to_string(uiScale));
                std::map<std::string, Rect, std::less<>> areas;
                const Rect page = rig.drawPageAlone(c, strips, areas);
                ASSERT_GT(page.height, 300.0f * uiScale);
                const auto glyphs = drawnGlyphs(rig.ui);
                ASSERT_FALSE(glyphs.empty());
                for (const DrawnGlyph& g : glyphs) {
                    EXPECT_GE(g.size, anyFloor) << "'" << g.ch << "' at " << g.quad.min.x << ", " << g.quad.min.y;
                    EXPECT_TRUE(inside(page, g.quad.min, g.quad.max, 1.0f))
                        << "'" << g.ch << "' at " << g.quad.min.x << ", " << g.quad.min.y;
                }
                std::string text;
                for (const DrawnGlyph& g : glyphs) text += g.ch;
                for (const std::string& word : c.words) EXPECT_NE(text.find(word), std::string::npos) << word;
                int knobs = 0;
                for (const auto& [name, r] : areas) {
                    if (r.width <= 0.0f || r.height <= 0.0f) continue;
                    EXPECT_TRUE(inside(page, ImVec2(r.x, r.y), ImVec2(r.x + r.width, r.y + r.height), 0.5f)) << name;
                    // Graph handles mark small squares under knob names; knobs are larger.
                    if (name.rfind("knob/", 0) != 0 || r.width <= 20.0f * uiScale || r.height <= 20.0f * uiScale)
                        continue;
                    ++knobs;
                    int shown = 0;
                    for (const DrawnGlyph& g : glyphs) {
                        const ImVec2 centre((g.quad.min.x + g.quad.max.x) / 2.0f, (g.quad.min.y + g.quad.max.y) / 2.0f);
                        if (!inside(r, centre, centre, 0.0f)) continue;
                        ++shown;
                        EXPECT_GE(g.size, knobFloor) << name << " '" << g.ch << "'";
                    }
                    EXPECT_GT(shown, 0) << name << " shows no label or value";
                }
                const bool hasKnobs = c.mode == kAdvancedMode && c.page != kMatrixPage && c.page != kMotionPage &&
                                      !(c.page == kPerformPage && c.performSub == kPerformChord);
                if (hasKnobs) {
                    EXPECT_GT(knobs, 0);
                }
            }
    }
}

// On a page too short for the chain's twelve rows under each other the rack
// shows them in two columns, and a row dragged across the columns lands where
// it is dropped.
TEST(PageLegibility, EffectRowsDragAcrossTheTwoColumnsOfAShortRack) {
    editortest::EditorRig rig;
    rig.view->context().page = kEffectsPage;
    rig.view->setKeysShown(true);
    rig.frame();
    rig.frame();
    const EffectsTab& tab = rig.view->effects();
    ASSERT_EQ(tab.rackColumns, 2);
    const Rect chain = tab.chainArea;
    const float rowHeight = std::min((chain.height + 4.0f) / 6.0f - 4.0f, 30.0f);
    const float columnWidth = (chain.width - 10.0f) / 2.0f;
    auto rowCentre = [&](int column, int row) {
        return ImVec2(chain.x + static_cast<float>(column) * (columnWidth + 10.0f) + columnWidth * 0.6f,
                      chain.y + static_cast<float>(row) * (rowHeight + 4.0f) + rowHeight * 0.5f);
    };
    // The first row onto the first place of the second column.
    const ImVec2 from = rowCentre(0, 0), to = rowCentre(1, 0);
    rig.ui.mouseMove(from);
    rig.frame();
    rig.ui.mouseDown();
    rig.frame();
    for (int i = 1; i <= 6; ++i) {
        const float t = static_cast<float>(i) / 6.0f;
        rig.ui.mouseMove(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
        rig.frame();
    }
    rig.ui.mouseUp();
    rig.frame();
    const EffectOrder expected = {1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11};
    EXPECT_EQ(effectOrderOf(readEffectOrder(rig.store)), expected);
}

} // namespace
} // namespace lumo::editor::page_legibility_test
