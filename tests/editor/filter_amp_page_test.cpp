/*
 * These tests check the filter graph's curves and the page that draws them. The FilterCurves tests
 * work without any window: they fill a row-indexed value array, call update and compare its flags
 * and curves with the filter model's own response. The page tests run a whole editor view, work
 * out control positions in pixels from the rectangles the page marks by name, send mouse input
 * there, and then read the parameter store and the computed curves. Geometry and curves are only
 * as fresh as the last frame, so a value written straight to the store needs a frame before it is
 * used.
 */
#include "editor/pages/filter_amp_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "editor/movement/movement_editor.h"
#include "editor/pages/legible.h"
#include "editor/view/editor_context.h"
#include "editor_rig.h"
#include "engine/dsp/views/response_curves.h"
#include "engine/param_table.h"
#include "engine/params.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/selectors.h"

namespace lumo::editor::filter_amp_page_test {
namespace {

using editortest::EditorRig;
using lumo::instrument::ParamRow;
using lumo::ui::Rect;

// One value per parameter row, indexed by row number, so a test can change just the rows it is
// about and pass data() to update.
std::array<float, lumo::instrument::kParamCount> defaults() {
    std::array<float, lumo::instrument::kParamCount> v{};
    for (int i = 0; i < lumo::instrument::kParamCount; ++i)
        v[static_cast<std::size_t>(i)] = lumo::instrument::paramDefs[static_cast<std::size_t>(i)].defaultValue;
    return v;
}

// The reference curve for one filter, computed straight from the model. Callers pass the
// frequencies of the curves under test, so both sides are sampled at the same points and whole
// arrays can be compared for exact equality.
std::array<float, 240> response(std::uint32_t type, float cutoff, float reso, double rate,
                                const std::array<float, 240>& freqs) {
    lumo::dsp::FilterSetting s;
    s.type = type;
    s.cutoff = cutoff;
    s.resonance = reso;
    // Fixed, since callers pass no vowel; a test that moves filt_formant_vowel would need it as
    // another argument.
    s.vowel = 0.5f;
    s.sampleRate = rate;
    std::array<float, 240> out{};
    lumo::dsp::filterResponse(s, freqs.data(), 240, out.data());
    return out;
}

// The lowest frequency where a low-pass curve has fallen 6 dB below its peak.
float rollOff(const FilterCurves& c) {
    const float peak = *std::max_element(c.mainCurve.begin(), c.mainCurve.end());
    // The walk starts at the peak, so a quieter stretch below a resonance is not taken for the
    // roll-off. It stops at index 239, the last point: a curve that never falls 6 dB gives the
    // highest frequency instead of reading past the end.
    std::size_t i = static_cast<std::size_t>(std::max_element(c.mainCurve.begin(), c.mainCurve.end()) -
                                              c.mainCurve.begin());
    while (i < 239 && c.mainCurve[i] > peak - 6.0f) ++i;
    return c.frequencies[i];
}

// Each row sets two types, two bypasses, the routing and filter 1's envelope amount, then names
// the three flags expected. The envelope curve shows only when filter 1 is the one filter drawn.
// Its sign does not matter, as -0.5 draws it, but its size does, as 0.00005 does not.
TEST(FilterCurves, WhichCurvesFollowTheFiltersAndTheirRouting) {
    const struct {
        float type1, type2, bypass1, bypass2, routing, env;
        std::uint8_t main, second, envelope;
    } cases[] = {
        {0, 0, 0, 0, 0, 0.5f, 0, 0, 0},        // both off
        {2, 3, 1, 1, 0, 0.5f, 0, 0, 0},        // both bypassed
        {2, 0, 0, 0, 0, 0.00005f, 1, 0, 0},    // a tiny envelope amount draws no envelope curve
        {2, 0, 0, 0, 0, -0.5f, 1, 0, 1},
        {2, 3, 0, 0, 0, 1.0f, 1, 0, 0},        // series: one combined curve, no envelope
        {2, 3, 0, 0, 1, 1.0f, 1, 0, 0},        // parallel
        {2, 3, 0, 0, 2, 1.0f, 1, 1, 0},        // split: two lines
        {2, 3, 1, 0, 2, 1.0f, 1, 0, 0},        // filter 1 switched off: filter 2 alone
        {0, 5, 0, 0, 0, 1.0f, 1, 0, 0},
    };
    for (const auto& c : cases) {
        // Fresh values for each case, so no setting leaks from one row of the table into the next.
        auto v = defaults();
        v[ParamRow::filt_type] = c.type1;
        v[ParamRow::filt2_type] = c.type2;
        v[ParamRow::filt_bypass] = c.bypass1;
        v[ParamRow::filt2_bypass] = c.bypass2;
        v[ParamRow::filt_routing] = c.routing;
        v[ParamRow::filt_env_amount] = c.env;
        FilterCurves curves;
        // True even for the rows where both filters are off: the result says that the curves were
        // worked out anew, not that there is something to draw.
        EXPECT_TRUE(curves.update(v.data(), 48000.0));
        EXPECT_EQ(curves.hasMain, c.main) << c.type1 << " " << c.type2 << " " << c.routing;
        EXPECT_EQ(curves.hasSecond, c.second) << c.type1 << " " << c.type2 << " " << c.routing;
        EXPECT_EQ(curves.hasEnvelope, c.envelope) << c.type1 << " " << c.type2 << " " << c.env;
    }
}

// An envelope amount of 1 raises the cutoff by four octaves, a factor of 2^4 = 16, so 800 Hz
// becomes 12800 Hz. From 5000 Hz the same factor would give 80000 Hz, which is where the limit
// takes hold.
TEST(FilterCurves, CurvesAreTheModelsResponses) {
    auto v = defaults();
    v[ParamRow::filt_type] = 2; // LP24
    v[ParamRow::filt_cutoff] = 800.0f;
    v[ParamRow::filt_reso] = 0.3f;
    v[ParamRow::filt_env_amount] = 1.0f;
    FilterCurves curves;
    curves.update(v.data(), 48000.0);
    EXPECT_EQ(curves.mainCurve, response(2, 800.0f, 0.3f, 48000.0, curves.frequencies));
    // Four octaves up.
    EXPECT_EQ(curves.envelopeCurve, response(2, 12800.0f, 0.3f, 48000.0, curves.frequencies));

    // Four octaves above 5 kHz is clamped at 20 kHz.
    v[ParamRow::filt_cutoff] = 5000.0f;
    curves.update(v.data(), 48000.0);
    EXPECT_EQ(curves.envelopeCurve, response(2, 20000.0f, 0.3f, 48000.0, curves.frequencies));

    // Split: filter 2 alone in the second curve, HP12 (3).
    v[ParamRow::filt2_type] = 3;
    v[ParamRow::filt2_cutoff] = 2000.0f;
    v[ParamRow::filt_routing] = 2;
    curves.update(v.data(), 48000.0);
    // The envelope amount is still 1 here, yet the main curve stays at the plain 5000 Hz cutoff:
    // the envelope goes into its own curve and never shifts this one.
    EXPECT_EQ(curves.mainCurve, response(2, 5000.0f, 0.3f, 48000.0, curves.frequencies));
    // Resonance 0 is the default of filt2_reso, which this test leaves alone; if the table's
    // default changes, this number must follow.
    EXPECT_EQ(curves.secondCurve, response(3, 2000.0f, 0.0f, 48000.0, curves.frequencies));
}

// The order of the calls matters, because each update is compared with the settings of the one
// before. False means that the earlier curves were kept.
TEST(FilterCurves, RecomputesOnlyWhenASettingChanges) {
    auto v = defaults();
    v[ParamRow::filt_type] = 1;
    FilterCurves curves;
    EXPECT_EQ(curves.valid, 0);
    EXPECT_TRUE(curves.update(v.data(), 48000.0));
    EXPECT_FALSE(curves.update(v.data(), 48000.0));
    // Rows the graph ignores change nothing.
    v[ParamRow::filt_drive] = 0.7f;
    v[ParamRow::filt2_env_amount] = 0.5f;
    v[ParamRow::filt_keytrack] = 1.0f;
    EXPECT_FALSE(curves.update(v.data(), 48000.0));
    // A choice moved within its rounding is the same setting.
    v[ParamRow::filt_type] = 1.2f;
    EXPECT_FALSE(curves.update(v.data(), 48000.0));
    // The smallest step a float can take already counts as a change: continuous settings are
    // compared exactly, without a tolerance.
    v[ParamRow::filt_cutoff] = std::nextafter(v[ParamRow::filt_cutoff], 0.0f);
    EXPECT_TRUE(curves.update(v.data(), 48000.0));
    EXPECT_TRUE(curves.update(v.data(), 44100.0));
    // No rate reads as 44.1 kHz.
    EXPECT_FALSE(curves.update(v.data(), 0.0));
    EXPECT_FALSE(curves.update(v.data(), -1.0));
    EXPECT_EQ(curves.last.sampleRate, 44100.0);
}

// NaN and infinity become 0, while a finite number that is too large is limited instead of zeroed.
TEST(FilterCurves, BrokenValuesReadAsChoiceZero) {
    auto v = defaults();
    v[ParamRow::filt_type] = std::nanf("");
    v[ParamRow::filt2_type] = std::numeric_limits<float>::infinity();
    // 3.0e9 is above 2147483647, the largest 32-bit int, and converting such a float to int is
    // undefined in C++. The value therefore has to be limited before the conversion, here to
    // 1000000.
    v[ParamRow::filt_routing] = 3.0e9f;
    const FilterSettings s = readFilterSettings(v.data(), 48000.0);
    EXPECT_EQ(s.type1, 0);
    EXPECT_EQ(s.type2, 0);
    EXPECT_EQ(s.routing, 1000000);
    FilterCurves curves;
    // Both types read as 0, which is off, so nothing is drawn whatever the routing says.
    curves.update(v.data(), 48000.0);
    EXPECT_EQ(curves.hasMain, 0);
}

// The page inside the view, with the rectangles of its parts worked out from
// the "filters" area the page marks.
struct PageRig : EditorRig {
    std::map<std::string, Rect, std::less<>> areas;
    PageRig() {
        // The map has to be attached before the frame below, since drawing is what fills it.
        // Without that frame, at("filters") would throw in the first test that asks for a
        // position.
        view->context().areas = &areas;
        frame();
    }
    Rect filters() { return areas.at("filters"); }
    // Repeats the page's arithmetic for slots stacked one above the other. The graph takes 32% of
    // the height plus a gap of 10, and the routing panel with its gap takes 94 on the right. With
    // filters 500 high, 170 go to the graph and 330 remain: two slots of 160 with 10 between them.
    // On short pages the slots sit side by side and this does not apply.
    Rect slot(int i) {
        Rect r = filters();
        const float g = 0.32f * r.height + 10.0f;
        r.y += g;
        r.height -= g;
        r.width -= 94.0f;
        const float s = (r.height - 10.0f) * 0.5f;
        return i == 0 ? Rect{r.x, r.y, r.width, s} : Rect{r.x, r.y + s + 10.0f, r.width, r.height - s - 10.0f};
    }
    // The 84 pixel column at the right, below the graph and as high as both slots together. The
    // slots end 94 pixels from the right edge, which leaves a gap of 10.
    Rect routing() {
        const Rect f = filters();
        const float g = 0.32f * f.height + 10.0f;
        return Rect{f.x + f.width - 84.0f, f.y + g, 84.0f, f.height - g};
    }
    // Where column i of a slot's knobs has its dial.
    ImVec2 knob(int slotIndex, int column) {
        const Rect s = slot(slotIndex);
        const Rect content{s.x + 10.0f, s.y + 30.0f, s.width - 20.0f, s.height - 40.0f};
        // Eight equal columns inside the slot's padding. With a content 800 wide, column 1 has its
        // centre at 100 x 1.5 = 150 from the left.
        const float w = content.width / 8.0f;
        return ImVec2(content.x + w * (static_cast<float>(column) + 0.5f), content.y + content.height * 0.4f);
    }
    // Presses at p, moves by dy in four steps and lets go. A negative dy is upwards and raises the
    // value. Each step has its own frame, so the page sees the pointer over the knob before the
    // press, and the press before the movement.
    void drag(ImVec2 p, float dy) {
        ui.mouseMove(p);
        frame();
        ui.mouseDown();
        frame();
        for (int i = 1; i <= 4; ++i) {
            // Measured from p and not from the previous step, so rounding does not add up and the
            // last step lands on p.y + dy. For -60 the offsets are -15, -30, -45 and -60.
            ui.mouseMove(ImVec2(p.x, p.y + dy * static_cast<float>(i) / 4.0f));
            frame();
        }
        ui.mouseUp();
        frame();
        ui.idle(1.0f);
    }
    // The second frame after the release redraws the page with whatever the click changed, so
    // curves() and the areas are up to date when the caller reads them.
    void click(ImVec2 p) {
        ui.mouseMove(p);
        frame();
        ui.mouseDown();
        frame();
        ui.mouseUp();
        frame();
        frame();
        ui.idle(1.0f);
    }
    // A reference to the tab's own curves, which later frames may overwrite. Copy what has to be
    // compared across a drag.
    const FilterCurves& curves() { return view->filterAmpTab().curves(); }
};

TEST(FilterAmpPage, TheCurveFollowsTheCutoffKnob) {
    PageRig rig;
    // The positions below are worked out for this page, so they mean nothing if another one is
    // drawn.
    ASSERT_EQ(rig.view->lastLayout().drawnPage, kFilterAmpPage);
    const float before = rig.store.get(ParamRow::filt_cutoff);
    const float rollBefore = rollOff(rig.curves());
    rig.drag(rig.knob(0, 1), -60.0f);
    const float after = rig.store.get(ParamRow::filt_cutoff);
    ASSERT_GT(after, before);
    // The curves must have been computed from the very value now in the store, hence no tolerance.
    EXPECT_EQ(rig.curves().last.cutoff1, after);
    EXPECT_EQ(rig.curves().mainCurve,
              response(static_cast<std::uint32_t>(std::lround(rig.store.get(ParamRow::filt_type))), after,
                       rig.store.get(ParamRow::filt_reso), 48000.0, rig.curves().frequencies));
    EXPECT_GT(rollOff(rig.curves()), rollBefore);

    // Twice as far down as the first drag went up, so the cutoff ends below where it started and
    // the roll-off has to follow it past its first position.
    rig.drag(rig.knob(0, 1), 120.0f);
    EXPECT_LT(rig.store.get(ParamRow::filt_cutoff), before);
    EXPECT_LT(rollOff(rig.curves()), rollBefore);
}

TEST(FilterAmpPage, FilterTwoKnobsWaitForAType) {
    PageRig rig;
    // Written to the store directly, so the frame below is needed for the page to draw the knobs
    // as disabled before the drag begins.
    rig.store.set(ParamRow::filt2_type, 0.0f);
    rig.frame();
    const float before = rig.store.get(ParamRow::filt2_cutoff);
    rig.drag(rig.knob(1, 1), -60.0f);
    EXPECT_EQ(rig.store.get(ParamRow::filt2_cutoff), before) << "disabled while filter 2 is Off";
    rig.drag(rig.knob(1, 2), -60.0f);
    EXPECT_EQ(rig.store.get(ParamRow::filt2_reso), 0.0f);

    rig.store.set(ParamRow::filt2_type, 1.0f);
    rig.frame();
    // The same drag at the same place as before, now with an effect. This proves that the first
    // one did hit the knob and was refused, and did not just miss.
    rig.drag(rig.knob(1, 1), -60.0f);
    EXPECT_GT(rig.store.get(ParamRow::filt2_cutoff), before);
}

TEST(FilterAmpPage, SlotSwitchesBypassTheirFilterAndTheGraphDropsIt) {
    PageRig rig;
    rig.store.set(ParamRow::filt_type, 2.0f);
    // With filter 2 off, bypassing filter 1 leaves nothing to draw. Were both on, the main curve
    // would stay and show filter 2 alone.
    rig.store.set(ParamRow::filt2_type, 0.0f);
    rig.frame();
    ASSERT_EQ(rig.curves().hasMain, 1);
    // The power switch sits at the right of the title row.
    const Rect s = rig.slot(0);
    rig.click(ImVec2(s.x + s.width - 10.0f - 9.0f, s.y + 2.0f + 12.0f));
    EXPECT_EQ(rig.store.get(ParamRow::filt_bypass), 1.0f);
    EXPECT_EQ(rig.curves().hasMain, 0);
    // Still usable while dimmed.
    const float before = rig.store.get(ParamRow::filt_cutoff);
    // A bypassed filter keeps its knobs working, unlike one whose type is Off.
    rig.drag(rig.knob(0, 1), -60.0f);
    EXPECT_GT(rig.store.get(ParamRow::filt_cutoff), before);
    rig.click(ImVec2(s.x + s.width - 10.0f - 9.0f, s.y + 2.0f + 12.0f));
    EXPECT_EQ(rig.store.get(ParamRow::filt_bypass), 0.0f);
    EXPECT_EQ(rig.curves().hasMain, 1);
}

TEST(FilterAmpPage, RoutingSegmentsSetTheRouting) {
    PageRig rig;
    // Both filters must be on, because split routing gives a second curve only when there are two
    // to draw.
    rig.store.set(ParamRow::filt_type, 2.0f);
    rig.store.set(ParamRow::filt2_type, 3.0f);
    rig.frame();
    const Rect r = rig.routing();
    const Rect content{r.x + 10.0f, r.y + 30.0f, r.width - 20.0f, r.height - 40.0f};
    // The segments as the control places them: a column of three, centred.
    Rect column;
    // An extra frame that draws no page. It only asks the layout code where a control of this size
    // would go, so the test does not repeat the centring itself. The icons paint nothing, as just
    // the size is wanted.
    rig.ui.frame([&](ImDrawList*) {
        const std::array<std::string_view, 3> labels = {"Series", "Parallel", "Split"};
        const std::array<lumo::ui::IconPainter, 3> icons = {[](ImDrawList*, const Rect&, ImU32) {},
                                                            [](ImDrawList*, const Rect&, ImU32) {},
                                                            [](ImDrawList*, const Rect&, ImU32) {}};
        lumo::ui::SegmentedOptions options;
        options.vertical = true;
        options.icons = icons;
        lumo::ui::ItemBox box = lumo::ui::placeItem(content, {}, lumo::ui::segmentedSize(labels, options), 0, 1);
        column = box.rect;
        lumo::ui::endItem(box);
    });
    // Without a height all three clicks would land on the same spot.
    ASSERT_GT(column.height, 0.0f);
    // Going down from 2 means that 0 is reached by a click from 1, so it cannot pass merely
    // because the routing was 0 to begin with.
    for (const int segment : {2, 1, 0}) {
        // The middle of each third: in a column 90 high the clicks fall at 15, 45 and 75 from its
        // top.
        const float y = column.y + column.height * (static_cast<float>(segment) + 0.5f) / 3.0f;
        rig.click(ImVec2(column.x + column.width * 0.5f, y));
        EXPECT_EQ(rig.store.get(ParamRow::filt_routing), static_cast<float>(segment));
        EXPECT_EQ(rig.curves().hasSecond, segment == 2 ? 1 : 0);
    }
}

TEST(FilterAmpPage, TheTypeChoosesTheLastColumns) {
    // Which row a drag on columns 5, 6 and 7 of filter 1 moves, by type
    // (-1: no knob there).
    const struct {
        float type;
        int column5, column6, column7;
    } cases[] = {
        {2, ParamRow::filt_keytrack, -1, -1},
        {8, -1, ParamRow::filt_formant_vowel, -1},
        {7, ParamRow::filt_keytrack, ParamRow::filt_comb_mode, ParamRow::filt_comb_damp},
    };
    for (const auto& c : cases) {
        // A new rig for each type, so values moved under one type do not carry over to the next.
        PageRig rig;
        rig.store.set(ParamRow::filt_type, c.type);
        // An upward drag shows only on a value that is not yet at its top; 0.5 leaves this row
        // room to rise.
        rig.store.set(ParamRow::filt_keytrack, 0.5f);
        rig.frame();
        const int rows[] = {c.column5, c.column6, c.column7};
        for (int i = 0; i < 3; ++i) {
            // Taken anew before each drag, because the drag on the previous column has left its
            // row changed.
            std::array<float, lumo::instrument::kParamCount> was{};
            for (int r = 0; r < lumo::instrument::kParamCount; ++r) was[static_cast<std::size_t>(r)] = rig.store.get(r);
            rig.drag(rig.knob(0, 5 + i), -200.0f);
            int moved = -1;
            // Every row is compared, not just the expected one, so a knob wired to the wrong row
            // is found too. If several rows moved, the one with the highest number is reported; -1
            // means that none did.
            for (int r = 0; r < lumo::instrument::kParamCount; ++r)
                if (rig.store.get(r) != was[static_cast<std::size_t>(r)]) moved = r;
            EXPECT_EQ(moved, rows[i]) << "type " << c.type << " column " << 5 + i;
        }
    }
}

TEST(FilterAmpPage, AmpKnobsSitInTheAmpPanel) {
    PageRig rig;
    const Rect amp = rig.areas.at("amp");
    const Rect page = rig.view->lastLayout().page;
    EXPECT_FLOAT_EQ(amp.height, 170.0f);
    EXPECT_FLOAT_EQ(amp.y + amp.height, page.y + page.height);
    EXPECT_FLOAT_EQ(rig.filters().y + rig.filters().height + 10.0f, amp.y);
    const float before = rig.store.get(ParamRow::amp_release);
    // The same padding as in a slot, but four columns: 3.5 widths is the centre of the last. With
    // a content 400 wide that is x = 350.
    const Rect content{amp.x + 10.0f, amp.y + 30.0f, amp.width - 20.0f, amp.height - 40.0f};
    const float w = content.width / 4.0f;
    rig.drag(ImVec2(content.x + w * 3.5f, content.y + content.height * 0.4f), -60.0f);
    EXPECT_GT(rig.store.get(ParamRow::amp_release), before);
}

// Draws the tab by itself with a hand-made context, since the full view would choose the page
// rectangle. The amp panel is served first, up to 170, then the gap of 10, then the filters: 500 -
// 170 - 10 = 320. At 175 only 5 are left for the gap and none for the filters.
TEST(FilterAmpPage, TinyPagesGiveWhatIsLeftInOrder) {
    editortest::Instrument inst;
    lumo::ui::test::UiHarness ui{ImVec2(800, 600)};
    MovementEditor movement;
    std::map<std::string, Rect, std::less<>> areas;
    EditorContext context;
    context.store = &inst.store;
    context.edits = &inst.session.tracked();
    context.engine = &inst.synthView;
    context.movement = &movement;
    context.session = &inst.session;
    context.areas = &areas;
    FilterAmpTab tab;
    const struct {
        Rect page;
        float ampHeight, filtersHeight;
    } cases[] = {
        {{10, 10, 60, 500}, 170, 320},  // narrower than the routing panel: the slots get no width
        {{10, 10, 500, 120}, 120, 0},   // the amp panel takes all there is
        {{10, 10, 500, 175}, 170, 0},   // the gap above the amp panel is cut short
        {{10, 10, 0, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        ui.frame([&](ImDrawList*) { tab.draw(c.page, context); });
        EXPECT_FLOAT_EQ(areas.at("amp").height, c.ampHeight);
        EXPECT_FLOAT_EQ(areas.at("filters").height, c.filtersHeight);
        // The marked area keeps the full page width even at 60, where the 94 for the routing panel
        // and its gap do not fit.
        EXPECT_FLOAT_EQ(areas.at("filters").width, c.page.width);
    }
    // The curves were computed even with no room to show them.
    EXPECT_EQ(tab.curves().valid, 1);
}

// An instrument whose library holds one filter preset and one of another part.
struct LoaderRig {
    // The second entry starts as a copy of the first, so its name, scope and parameters all have
    // to be replaced. The scope is what keeps it out of the filter slot's list.
    static lumo::instrument::PresetLibrary library() {
        lumo::instrument::PresetEntry filter;
        filter.name = "Warm Notch";
        filter.editPatch().name = filter.name;
        filter.editPatch().scope = lumo::instrument::PatchScope::Filter;
        filter.editPatch().parameters = {{"filt_type", 6.0f}, {"filt_cutoff", 321.0f}};
        lumo::instrument::PresetEntry osc = filter;
        osc.name = "Some Oscillator";
        osc.editPatch().name = osc.name;
        osc.editPatch().scope = lumo::instrument::PatchScope::Oscillators;
        // The loader test checks that osc1_level is not 0.2 afterwards, which says something only
        // while the row's default is a different number.
        osc.editPatch().parameters = {{"osc1_level", 0.2f}};
        return lumo::instrument::PresetLibrary::fromEntries({filter, osc});
    }

    lumo::ui::test::UiHarness ui{ImVec2(1200, 860)};
    // Members are built in the order they are declared, and each needs the ones above it: the
    // engine is built on the store, and the session takes the store and the engine's edits. Keep
    // this order.
    lumo::instrument::ParamStore store;
    std::unique_ptr<lumo::instrument::LiveEngine> engine = std::make_unique<lumo::instrument::LiveEngine>(store);
    lumo::instrument::PresetSession session{library(), store, engine->edits(),
                                            std::filesystem::temp_directory_path() / "orvanta-editor-tests"};
    std::unique_ptr<EditorView> view;
    std::map<std::string, Rect, std::less<>> areas;

    LoaderRig() {
        // The engine is prepared before the view is made and the first frame is drawn.
        engine->prepare(48000.0, 256);
        EditorHooks hooks;
        hooks.performance = engine.get();
        view = std::make_unique<EditorView>(store, session, engine->view(), nullptr, hooks);
        view->context().areas = &areas;
        frame();
    }
    void frame() { ui.rootFrame(*view); }
    void click(ImVec2 p) {
        ui.mouseMove(p);
        frame();
        ui.mouseDown();
        frame();
        ui.mouseUp();
        frame();
        frame();
    }
};

TEST(FilterAmpPage, ThePartLoaderLoadsOnlyTheFilterPart) {
    LoaderRig rig;
    const Rect f = rig.areas.at("filters");
    const float slotTop = f.y + 0.32f * f.height + 10.0f;
    const float slotRight = f.x + f.width - 94.0f;
    // The box sits in the title row, clear of the power switch at its right.
    const float boxRight = slotRight - 32.0f;
    const ImVec2 box(boxRight - 40.0f, slotTop + 3.0f + 12.0f);
    rig.click(box);
    // The popup has to be open before the next click, which aims at a row inside it.
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
    // One row: the filter preset only.
    rig.click(ImVec2(box.x, slotTop + 3.0f + 24.0f + 2.0f + 4.0f + 10.0f));
    EXPECT_EQ(rig.store.get(ParamRow::filt_type), 6.0f);
    EXPECT_EQ(rig.store.get(ParamRow::filt_cutoff), 321.0f);
    // The preset does not set this row. A 0 here also shows that the click on the box did not hit
    // the power switch beside it.
    EXPECT_EQ(rig.store.get(ParamRow::filt_bypass), 0.0f);
    EXPECT_NE(rig.store.get(ParamRow::osc1_level), 0.2f);
    EXPECT_EQ(rig.session.undoName(), "load Warm Notch");
}

// With a strip below the page the full layout would leave each slot's knobs a
// few pixels high: the slots sit side by side at their legible height, the
// graph yields, and the amp panel gives up height only when the graph is at
// its least. Their knobs still turn.
TEST(FilterAmpPage, ShortPagesKeepTheSlotKnobsLegible) {
    // The graph gets what the rest leaves: 458 - 170 - 10 - 114 - 10 = 154 with the keys shown,
    // and 174 with the tray. With both, the graph stands at 80 and the amp panel gives up 40 of
    // its 170.
    const struct {
        bool keys, tray;
        float ampHeight, graphHeight;
    } cases[] = {
        {true, false, 170.0f, 458.0f - 170.0f - 10.0f - 114.0f - 10.0f},
        {false, true, 170.0f, 478.0f - 170.0f - 10.0f - 114.0f - 10.0f},
        {true, true, 130.0f, 80.0f},
    };
    for (const auto& c : cases) {
        PageRig rig;
        rig.view->setKeysShown(c.keys);
        rig.view->setSourcesShown(c.tray);
        rig.frame();
        rig.frame();
        // Read after the frames above, because showing the keys or the tray changes the page's
        // height.
        const Rect page = rig.view->lastLayout().page;
        const Rect amp = rig.areas.at("amp");
        EXPECT_FLOAT_EQ(amp.height, c.ampHeight) << page.height;
        EXPECT_FLOAT_EQ(amp.y + amp.height, page.y + page.height);
        // The marked knob rectangles are used here, as PageRig's slot and knob assume stacked
        // slots.
        const Rect cutoff1 = rig.areas.at("knob/filt_cutoff");
        const Rect cutoff2 = rig.areas.at("knob/filt2_cutoff");
        // One row: the second slot beside the first, under the graph.
        EXPECT_FLOAT_EQ(cutoff1.y, cutoff2.y);
        // More than 400 pixels apart, so the two knobs cannot be neighbouring columns of one slot.
        EXPECT_GT(cutoff2.x, cutoff1.x + 400.0f);
        // Works back from the knob to the graph's height: 30 up to the top of the slot, then 10
        // for the gap below the graph.
        EXPECT_NEAR(cutoff1.y - 30.0f - 10.0f - page.y, c.graphHeight, 0.01f);
        EXPECT_GE(cutoff1.height, kLegibleKnobHeight - 0.01f);
        EXPECT_GE(cutoff1.width, kLegibleKnobWidth);
        // Below the knob come 10 of slot padding and a gap of 10, and the amp panel may not begin
        // before that.
        EXPECT_LE(cutoff1.y + cutoff1.height + 10.0f + 10.0f, amp.y + 0.01f);

        const float before = rig.store.get(ParamRow::filt_cutoff);
        // A copy, since the curves behind curves() are recomputed during the drag and would
        // otherwise be compared with themselves.
        const std::vector<float> curve(rig.curves().mainCurve.begin(), rig.curves().mainCurve.end());
        rig.drag(ImVec2(cutoff1.x + cutoff1.width * 0.5f, cutoff1.y + cutoff1.height * 0.5f), -60.0f);
        EXPECT_GT(rig.store.get(ParamRow::filt_cutoff), before);
        EXPECT_NE(std::vector<float>(rig.curves().mainCurve.begin(), rig.curves().mainCurve.end()), curve);
    }
}


} // namespace
} // namespace lumo::editor::filter_amp_page_test
