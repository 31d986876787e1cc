// The part loaders of the Oscillators, Filter & Amp and Modulation pages,
// used as a musician would: open the dropdown in the page, pick the one
// offered preset, and only that part of the sound changes.
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "editor/view/editor_context.h"
#include "editor/view/editor_view.h"
#include "engine/param_address.h"
#include "engine/param_store.h"
#include "engine/param_table.h"
#include "page_input.h"
#include "plugin/core/live_engine.h"
#include "plugin/core/preset_session.h"
#include "presets/library/preset_library.h"
#include "tests/support/live_engine_access.h"
#include "ui_fixture.h"

namespace lumo::editor::part_loaders_test {
namespace {

using lumo::instrument::LiveEngineTestAccess;
using lumo::instrument::ParamRow;
using lumo::instrument::PatchScope;
using lumo::ui::Rect;

// Builds a preset in memory from a name, a scope and pairs of parameter id and value. Parameters
// that are not listed are simply absent from the patch.
lumo::instrument::PresetEntry entry(std::string name, PatchScope scope,
                                    std::vector<std::pair<std::string, float>> parameters) {
    lumo::instrument::PresetEntry e;
    e.name = std::move(name);
    // Copies from e.name, because the argument has already been moved from on the line before.
    e.editPatch().name = e.name;
    e.editPatch().scope = scope;
    for (auto& [id, value] : parameters) e.editPatch().parameters.push_back({id, value});
    return e;
}

// One section preset for each of the three pages' parts, one for the
// effects and one whole sound.
lumo::instrument::PresetLibrary library() {
    // Each section scope occurs once, so the first row of a page's dropdown can only be that
    // page's own preset. The ids here are strings, while loaderCases() names the same parameters
    // by row; the two must be changed together.
    return lumo::instrument::PresetLibrary::fromEntries({
        entry("Glass Stack", PatchScope::Oscillators, {{"osc1_level", 0.25f}, {"osc1_wt_pos", 0.75f}}),
        entry("Warm Notch", PatchScope::Filter, {{"filt_type", 6.0f}, {"filt_cutoff", 321.0f}}),
        entry("Slow Wobble", PatchScope::Modulation, {{"lfo1_rate", 7.5f}, {"lfo1_depth", 0.6f}}),
        entry("Dry Room", PatchScope::Effects, {{"reverb_mix", 0.05f}}),
        entry("Whole Sound", PatchScope::Complete, {{"filt_cutoff", 900.0f}}),
    });
}

// A whole editor over a live engine. The order of the members matters: the engine is built on the
// store, and the session on the store and the engine's edits. Destruction runs in reverse, so the
// view goes before the session, engine and store it was built from.
struct Rig {
    lumo::ui::test::UiHarness ui{ImVec2(1200, 860)};
    lumo::instrument::ParamStore store;
    std::unique_ptr<lumo::instrument::LiveEngine> engine = std::make_unique<lumo::instrument::LiveEngine>(store);
    lumo::instrument::PresetSession session;
    std::unique_ptr<EditorView> view;
    std::map<std::string, Rect, std::less<>> areas;

    explicit Rig(std::int32_t page, lumo::instrument::PresetLibrary presets = library())
        : session(std::move(presets), store, engine->edits(),
                  std::filesystem::temp_directory_path() / "orvanta-editor-tests") {
        // The block size of 256 matches the buffers that block() passes.
        engine->prepare(48000.0, 256);
        EditorHooks hooks;
        hooks.performance = engine.get();
        view = std::make_unique<EditorView>(store, session, engine->view(), nullptr, hooks);
        // Pages write the rectangles of their marked areas here as they draw. The loader functions
        // look them up with at(), which throws for a missing name, so a frame must come first.
        view->context().areas = &areas;
        view->context().page = page;
        frame();
        frame();
    }
    void frame() { ui.rootFrame(*view); }
    void click(ImVec2 p) {
        editortest::pressRelease(*this, p);
        frame();
    }
    // A copy of all rows for comparing whole sounds. It reads the store and not the engine, so no
    // block has to be rendered first.
    std::array<float, lumo::instrument::kParamCount> values() const {
        std::array<float, lumo::instrument::kParamCount> v{};
        for (int i = 0; i < lumo::instrument::kParamCount; ++i) v[static_cast<std::size_t>(i)] = store.get(i);
        return v;
    }
    // Runs one block so the store's values reach the engine.
    void block() {
        std::vector<float> left(256), right(256);
        engine->processBlock(left.data(), right.data(), 256, [] {});
    }
    static int popups() { return ImGui::GetCurrentContext()->OpenPopupStack.Size; }
    // Opens the dropdown at `box` and picks its first row.
    void choose(ImVec2 box) {
        click(box);
        // An ASSERT leaves this helper only, not the test that called it, so the calling test goes
        // on to its own checks after a failure here.
        ASSERT_EQ(popups(), 1);
        const ImGuiWindow* popup = ImGui::GetCurrentContext()->OpenPopupStack[0].Window;
        // ImGui enters the window into the popup stack when the popup is begun, not when it is
        // opened, so the pointer is checked before its position is used.
        ASSERT_NE(popup, nullptr);
        click(ImVec2(popup->Pos.x + 30.0f, popup->Pos.y + 14.0f));
        EXPECT_EQ(popups(), 0);
    }
};

// Where each page's loader box is, from the areas the page marks; the box is
// 150 units wide, right-aligned leaving reserve + 8 units in its row.
ImVec2 oscLoader(const Rig& rig) {
    const Rect b = rig.areas.at("oscPresets");
    // 75 is half the box's width, which makes this the middle of the box. For an area from x = 0
    // to 400 the click goes to 400 - 8 - 75 = 317.
    return ImVec2(b.x + b.width - 8.0f - 75.0f, b.y + b.height / 2.0f);
}
ImVec2 filterLoader(const Rig& rig) {
    const Rect f = rig.areas.at("filters");
    // The row begins 10 units below the line at 32 percent of the height. For an area 500 tall at
    // y = 0, slotTop is 170 and the click lands at y = 185.
    const float slotTop = f.y + 0.32f * f.height + 10.0f;
    const float rowRight = f.x + f.width - 94.0f; // left of the routing column
    // 32 is the reserve plus 8, so this row keeps 24 units free to the right of the box, where the
    // other two pages keep none.
    return ImVec2(rowRight - 32.0f - 75.0f, slotTop + 15.0f);
}
ImVec2 modLoader(const Rig& rig) {
    const Rect l = rig.areas.at("lfos");
    // This loader sits in the top row of the area, so the click goes 15 units below its upper
    // edge.
    return ImVec2(l.x + l.width - 8.0f - 75.0f, l.y + 15.0f);
}

// What differs between the three pages, so that one test body serves them all. The functions are
// plain pointers, which a lambda converts to only if it captures nothing. state returns a
// reference into the view, so it must not be kept past the rig's life.
struct LoaderCase {
    std::int32_t page;
    ImVec2 (*where)(const Rig&);
    const char* name;
    std::vector<std::pair<std::uint32_t, float>> rows; // what the preset sets
    SectionPresetState& (*state)(EditorView&);
};

std::vector<LoaderCase> loaderCases() {
    return {
        {kOscillatorsPage, oscLoader, "Glass Stack",
         {{ParamRow::osc1_level, 0.25f}, {ParamRow::osc1_wt_pos, 0.75f}},
         [](EditorView& v) -> SectionPresetState& { return v.oscillators().oscPresets; }},
        {kFilterAmpPage, filterLoader, "Warm Notch",
         {{ParamRow::filt_type, 6.0f}, {ParamRow::filt_cutoff, 321.0f}},
         [](EditorView& v) -> SectionPresetState& { return v.filterAmpTab().filterPresets; }},
        {kModulationPage, modLoader, "Slow Wobble",
         {{ParamRow::lfo1_rate, 7.5f}, {ParamRow::lfo1_depth, 0.6f}},
         [](EditorView& v) -> SectionPresetState& { return v.modulation().partLoader; }},
    };
}

TEST(PartLoaders, ChoosingASectionPresetChangesOnlyThatPart) {
    for (const LoaderCase& c : loaderCases()) {
        SCOPED_TRACE(c.name);
        Rig rig(c.page);
        const auto before = rig.values();
        // Remembered to tell a section load from a whole load: only the latter may raise this
        // counter.
        const std::uint64_t loads = rig.session.loadCounter();
        rig.choose(c.where(rig));

        const auto after = rig.values();
        // Walks all rows, not just the preset's own. For "Warm Notch" filt_cutoff must read 321
        // while lfo1_rate must be exactly what it was before.
        for (int row = 0; row < lumo::instrument::kParamCount; ++row) {
            const auto i = static_cast<std::size_t>(row);
            float expected = before[i];
            for (const auto& [r, v] : c.rows)
                if (r == static_cast<std::uint32_t>(row)) expected = v;
            EXPECT_EQ(after[i], expected) << lumo::instrument::paramDefs[i].id;
        }
        rig.block();
        const lumo::dsp::SynthEngine& synth = LiveEngineTestAccess::synth(*rig.engine);
        for (const auto& [r, v] : c.rows) EXPECT_FLOAT_EQ(synth.paramValue(static_cast<int>(r)), v);
        // One undo step named after the preset; the sound as a whole was not replaced.
        EXPECT_EQ(rig.session.undoName(), std::string("load ") + c.name);
        EXPECT_EQ(rig.session.loadCounter(), loads);
        // The selection counts within the page's scope, not within the library: "Slow Wobble" is
        // the third entry given to library() and is still 0 here.
        EXPECT_EQ(c.state(*rig.view).selected, 0);

        // The preset set two rows, and a single undo has to bring both back.
        rig.session.undo();
        rig.frame();
        EXPECT_EQ(rig.values(), before);
    }
}

TEST(PartLoaders, AWholePresetLoadShowsThePlaceholderAgain) {
    for (const LoaderCase& c : loaderCases()) {
        SCOPED_TRACE(c.name);
        Rig rig(c.page);
        rig.choose(c.where(rig));
        ASSERT_EQ(c.state(*rig.view).selected, 0);
        // Unlike a section preset, this counts as a load of the whole sound. After the next frame
        // the selection must be back at -1 and the state's generation level with the load counter.
        rig.session.loadPreset(0);
        rig.frame();
        EXPECT_EQ(c.state(*rig.view).selected, -1);
        EXPECT_EQ(c.state(*rig.view).generation, rig.session.loadCounter());
    }
}

TEST(PartLoaders, NothingIsDrawnWithoutPresetsOfTheScope) {
    // A library with only a whole sound: the boxes stay empty and a click there opens nothing.
    for (const LoaderCase& c : loaderCases()) {
        SCOPED_TRACE(c.name);
        Rig rig(c.page, lumo::instrument::PresetLibrary::fromEntries(
                            {entry("Whole Sound", PatchScope::Complete, {{"filt_cutoff", 900.0f}})}));
        const auto before = rig.values();
        // The position can still be worked out because it comes from the areas the page marks,
        // which do not depend on the loader being drawn.
        rig.click(c.where(rig));
        EXPECT_EQ(Rig::popups(), 0);
        EXPECT_EQ(rig.values(), before);
    }
}

} // namespace
} // namespace lumo::editor::part_loaders_test
