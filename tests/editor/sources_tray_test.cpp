/*
 * Checks that the sources tray lists 29 sources in seven groups, lays them out as chips in two
 * rows and turns a chip dropped on a knob into a routing. The first test reads the group table
 * alone; the others draw frames and find a chip by the name under which drawing recorded its
 * rectangle. One rig runs the whole editor view for layout, the other draws just the tray and one
 * knob for mouse work. Both give the context a pointer to their areas map before the constructor
 * draws a frame, since chip positions are known only after drawing.
 */
#include "editor/strips/sources_tray.h"

#include <array>
#include <cmath>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "editor/knobs/param_knob.h"
#include "editor/view/editor_context.h"
#include "editor_rig.h"
#include "engine/param_table.h"
#include "page_input.h"
#include "ui/text/text.h"

namespace lumo::editor::sources_tray_test {
namespace {

using instrument::ParamRow;
using lumo::ui::Rect;
using lumo::ui::test::UiHarness;

TEST(EditorSourcesTray, EverySourceOnceInItsGroup) {
    const auto groups = trayGroups();
    ASSERT_EQ(groups.size(), 7u);
    const std::array<std::string, 7> titles = {"LFO", "Envelope", "Macro", "Keyboard", "Random", "Note", "Steps"};
    std::array<int, 29> seen{};
    for (std::size_t g = 0; g < groups.size(); ++g) {
        EXPECT_EQ(groups[g].title, titles[g]);
        for (const TrayEntry& e : groups[g].entries) {
            // Guards the index into seen, which has one slot for each source from 0 to 28.
            ASSERT_LT(e.source, 29u);
            ++seen[e.source];
            // Only the step rows are disabled, with the reason users read.
            if (e.source == 26 || e.source == 27)
                EXPECT_STREQ(e.disabledReason,
                             "The step rows have no editor yet. Load the Mangler preset to hear them.");
            else
                EXPECT_EQ(e.disabledReason, nullptr) << e.source;
        }
    }
    // A count of exactly 1 catches both a source left out of the groups and one listed twice.
    for (int s = 0; s < 29; ++s) EXPECT_EQ(seen[static_cast<std::size_t>(s)], 1) << s;
    // The keyboard group in tray order.
    const std::array<std::uint32_t, 8> keyboard = {9, 23, 10, 12, 11, 13, 14, 15};
    ASSERT_EQ(groups[3].entries.size(), keyboard.size());
    for (std::size_t i = 0; i < keyboard.size(); ++i) EXPECT_EQ(groups[3].entries[i].source, keyboard[i]);
}

// The view with the tray shown, its named areas recorded.
struct TrayViewRig : editortest::EditorRig {
    std::map<std::string, Rect, std::less<>> areas;
    TrayViewRig() {
        view->context().areas = &areas;
        view->setSourcesShown(true);
        frame();
    }
    // A missing id is reported without ending the test; operator[] then adds a default Rect under
    // that id and the caller goes on with it.
    Rect chip(std::uint32_t source) {
        const std::string id = "trayChip" + std::to_string(source);
        EXPECT_TRUE(areas.count(id)) << id;
        return areas[id];
    }
};

TEST(EditorSourcesTray, ChipsFillTwoRowsOfEqualCells) {
    TrayViewRig rig;
    const Rect tray = rig.view->lastLayout().sourcesTray;
    ASSERT_GT(tray.height, 0.0f);
    EXPECT_FLOAT_EQ(rig.areas["sources"].y, tray.y);
    for (std::uint32_t s = 0; s < 29; ++s) {
        const Rect c = rig.chip(s);
        EXPECT_GE(c.x, tray.x) << s;
        EXPECT_LE(c.x + c.width, tray.x + tray.width) << s;
        EXPECT_GE(c.y, tray.y) << s;
        EXPECT_LE(c.y + c.height, tray.y + tray.height) << s;
        EXPECT_FLOAT_EQ(c.height, 20.0f) << s;
    }
    // Upper row: 12 chips, lower row: 17, each row's chips one width.
    const float upper = rig.chip(0).width, lower = rig.chip(9).width;
    for (std::uint32_t s : {1u, 2u, 3u, 4u, 5u, 21u, 22u, 6u, 7u, 24u, 25u}) {
        EXPECT_FLOAT_EQ(rig.chip(s).width, upper) << s;
        EXPECT_FLOAT_EQ(rig.chip(s).y, rig.chip(0).y) << s;
    }
    for (std::uint32_t s : {23u, 10u, 12u, 11u, 13u, 14u, 15u, 8u, 19u, 20u, 16u, 28u, 17u, 18u, 26u, 27u}) {
        EXPECT_FLOAT_EQ(rig.chip(s).width, lower) << s;
        EXPECT_FLOAT_EQ(rig.chip(s).y, rig.chip(9).y) << s;
    }
    // Twenty is the chip height checked above, so the lower row starts clear of the upper one.
    EXPECT_GT(rig.chip(9).y, rig.chip(0).y + 20.0f);
    EXPECT_GT(upper, lower);
    // A group of four (Note) spans twice a group of two (Steps): chip pitch times count.
    const float pitch = rig.chip(28).x - rig.chip(16).x;
    const float noteSpan = rig.chip(18).x + rig.chip(18).width - rig.chip(16).x;
    const float stepsSpan = rig.chip(27).x + rig.chip(27).width - rig.chip(26).x;
    // A span of n chips holds n - 1 gaps, so adding one more gap (pitch - lower) makes it a whole
    // number of pitches: four for Note and two for Steps, hence the factor 2.
    EXPECT_NEAR(noteSpan + (pitch - lower), 2.0f * (stepsSpan + (pitch - lower)), 0.01f);
    // Groups follow each other: Steps ends at the tray's right content edge.
    EXPECT_NEAR(rig.chip(27).x + rig.chip(27).width + 2.0f, tray.x + tray.width - 10.0f, 0.01f);
}

TEST(EditorSourcesTray, HiddenTrayDrawsNoChipsAndLeavesItsSpaceToThePage) {
    TrayViewRig rig;
    const float pageWith = rig.view->lastLayout().page.height;
    rig.view->setSourcesShown(false);
    // Drops what the constructor's frame recorded, so a name found below can only come from the
    // frame drawn with the tray hidden.
    rig.areas.clear();
    rig.frame();
    EXPECT_FALSE(rig.areas.count("trayChip0"));
    EXPECT_FALSE(rig.areas.count("sources"));
    EXPECT_FLOAT_EQ(rig.view->lastLayout().page.height, pageWith + 104.0f + 10.0f);
}

// The tray and one knob drawn together, as the advanced view shows them.
struct TrayKnobRig : editortest::Instrument {
    UiHarness ui{ImVec2(1200, 860)};
    SourcesTray tray;
    EditorContext context;
    std::map<std::string, Rect, std::less<>> areas;
    lumo::ui::KnobResult knob;

    TrayKnobRig() {
        context = pageContext();
        context.areas = &areas;
        frame();
    }
    void frame() {
        ui.frame([&](ImDrawList*) {
            knob = paramKnob(Rect{300, 200, 80, 100}, context, ParamRow::filt_cutoff, nullptr, nullptr);
            tray.draw(Rect{0, 740, 1200, 104}, context);
        });
    }
    // Needs an earlier frame, which supplies both the chip's rectangle and knob.centre. The first
    // stop, 20 px right and 20 px up, is about 28 px of travel, well past Dear ImGui's default
    // drag threshold of 6 px. The drop point comes from the knob's own result, so it doesn't
    // depend on how the knob is arranged inside its rectangle.
    void dragChipOntoKnob(std::uint32_t source) {
        const Rect c = areas["trayChip" + std::to_string(source)];
        const ImVec2 from(c.x + c.width / 2.0f, c.y + c.height / 2.0f);
        editortest::dragThrough(*this, from, {ImVec2(from.x + 20.0f, from.y - 20.0f), knob.centre});
        frame();
    }
};

TEST(EditorSourcesTray, DraggedChipsBecomeRoutingsWithTheirScope) {
    // Scope belongs to the source and not to its group: 23 and 15 are both in the keyboard group,
    // yet they expect 2 and 1.
    const struct {
        std::uint32_t source;
        std::uint32_t scope;
    } cases[] = {{23, 2}, {0, 0}, {5, 1}, {25, 0}, {15, 1}, {28, 2}};
    for (const auto& c : cases) {
        // A new rig for each case keeps earlier routings out, so a size of 1 means this drag alone
        // made the routing.
        TrayKnobRig rig;
        rig.dragChipOntoKnob(c.source);
        ASSERT_EQ(rig.routings().size(), 1u) << c.source;
        EXPECT_EQ(rig.routings()[0].source, c.source);
        EXPECT_EQ(rig.routings()[0].target, static_cast<std::uint32_t>(ParamRow::filt_cutoff));
        EXPECT_FLOAT_EQ(rig.routings()[0].depth, 0.5f);
        EXPECT_EQ(rig.routings()[0].scope, c.scope) << c.source;
    }
}

TEST(EditorSourcesTray, StepChipsCannotBeDraggedAndSayWhy) {
    for (std::uint32_t source : {26u, 27u}) {
        TrayKnobRig rig;
        // The same gesture creates a routing for the sources in the test above, so an empty list
        // here shows that the chip itself refused the drag.
        rig.dragChipOntoKnob(source);
        EXPECT_TRUE(rig.routings().empty()) << source;

        const Rect c = rig.areas["trayChip" + std::to_string(source)];
        rig.ui.mouseMove(ImVec2(c.x + c.width / 2.0f, c.y + c.height / 2.0f));
        // The pointer rests on the chip for many frames, because a tooltip may open only after a
        // hover delay.
        for (int i = 0; i < 40; ++i) rig.frame();
        ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
        ASSERT_NE(tooltip, nullptr);
        // ImGui keeps a window findable by name after it was last shown, so finding it isn't
        // enough; Active tells that it is in use now.
        EXPECT_TRUE(tooltip->Active);
        const lumo::ui::TextStyle style = lumo::ui::textStyle(2);
        // The wording is recovered from the tooltip's draw list using the font and size of text
        // style 2, so changing the tooltip's style means changing the index here too.
        const std::string text =
            UiHarness::text(UiHarness::glyphs(*tooltip->DrawList, rig.ui.ui().fonts[style.fontIndex], style.size));
        EXPECT_NE(text.find("Thesteprowshavenoeditoryet."), std::string::npos) << text; // read without blanks
    }
}

} // namespace
} // namespace lumo::editor::sources_tray_test
