/*
 * Runs the settings window and the settings form through whole frames and checks their size, text
 * and reported choices. SettingsRig owns the device lists and the model, opens the popup from
 * inside a frame and records the result of each frame, because a click or a choice may be reported
 * in one frame only. FormRig draws form rows straight into the harness window and keeps the
 * rectangles of the latest frame. In both, a test changes the data between frames and lets the
 * next frame pick it up.
 */
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui/chrome/settings.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui_fixture.h"
#include "widget_rig.h"

namespace lumo::ui::settings_test {
namespace {

using test::WidgetRig;

// The body captures this, so a copied or moved rig would go on drawing from the old object. Tests
// create it in place and change model between frames.
struct SettingsRig {
    // All the default member initialisers have run before this body starts, so the lists can be
    // used here although they are declared after rig.
    explicit SettingsRig(ImVec2 display = ImVec2(1200, 860)) : rig(display) {
        model.audio = true;
        model.outputs = outputs;
        model.sampleRates = rates;
        model.bufferSizes = buffers;
        model.midiInputs = midi;
        // Indices into outputs, rates, buffers and MIDI inputs, in that order: Headphones, 44100
        // Hz, 512, and -1 for no input chosen.
        model.selected = {1, 0, 2, -1};
        model.sections = sections;
        rig.body = [this] {
            // Opening happens once, inside a frame. If the flag stayed set, a window closed by a
            // test would be opened again in the next frame.
            if (openNow) {
                openSettingsWindow();
                openNow = false;
            }
            last = settingsWindow(model);
            results.push_back(last);
            // While the window is open its popup is still the current ImGui window, which is why
            // its rectangle can be read here. The caller has to end the popup, and only when open
            // is true.
            if (last.open) {
                window = ImGui::GetCurrentWindow()->Rect();
                ImGui::EndPopup();
            }
        };
        rig.frame();
        rig.frame();
        // Drops the results of the two opening frames, so results holds only what a test's own
        // input causes.
        results.clear();
    }
    WidgetRig rig;
    std::vector<std::string> outputs{"Speakers", "Headphones"};
    std::vector<std::string> rates{"44100 Hz", "48000 Hz"};
    std::vector<std::string> buffers{"128", "256", "512"};
    std::vector<std::string> midi{"Keyboard", "Pads"};
    std::vector<std::string_view> sections{"Look", "Files"};
    SettingsModel model;
    bool openNow = true;
    SettingsResult last;
    ImRect window;
    std::vector<SettingsResult> results;
};

TEST(UiSettings, ClosedUntilOpenedAndSizedToTheDisplay) {
    struct Case {
        ImVec2 display;
        ImVec2 size;
    };
    // The large display has room for the full 720 x 480. The small one leaves 20 px free on each
    // side: 500 - 40 = 460 and 300 - 40 = 260.
    for (const Case c : {Case{{1200, 860}, {720, 480}}, Case{{500, 300}, {460, 260}}}) {
        SettingsRig s(c.display);
        EXPECT_TRUE(s.last.open);
        EXPECT_FLOAT_EQ(s.window.GetWidth(), c.size.x);
        EXPECT_FLOAT_EQ(s.window.GetHeight(), c.size.y);
        EXPECT_FLOAT_EQ(s.window.GetCenter().x, c.display.x / 2);
        EXPECT_FLOAT_EQ(s.window.GetCenter().y, c.display.y / 2);
    }
    WidgetRig rig;
    SettingsModel m;
    SettingsResult r;
    // Starts as true so that false must come from the call. Nothing opens the window in this rig,
    // so there is no popup to end.
    r.open = true;
    rig.body = [&] { r = settingsWindow(m); };
    rig.frame();
    EXPECT_FALSE(r.open);
    EXPECT_EQ(r.section, -1);
}

TEST(UiSettings, BuiltInSectionListsTheDevicesAndHidesAnEmptyBufferRow) {
    for (const bool buffers : {true, false}) {
        SettingsRig s;
        if (!buffers) s.model.bufferSizes = {};
        s.rig.frame();
        // The text comes back without spaces and in drawing order, so a row's label runs straight
        // into its value, as in OutputHeadphones.
        const std::string text = s.rig.text(2);
        EXPECT_NE(text.find("Audio&MIDI"), std::string::npos);
        EXPECT_NE(text.find("OutputHeadphones"), std::string::npos);
        EXPECT_NE(text.find("Samplerate44100Hz"), std::string::npos);
        EXPECT_EQ(text.find("Buffersize512") != std::string::npos, buffers);
        EXPECT_NE(text.find("InputChoose..."), std::string::npos); // nothing valid selected
        // -1 stands for the built-in section, which fills the body itself and therefore hands the
        // caller no area.
        EXPECT_EQ(s.last.section, -1);
        EXPECT_FALSE(s.last.area.hasArea());
    }
}

TEST(UiSettings, OneDeviceIsPlainTextAndNoneIsAnEmptyDropdown) {
    SettingsRig s;
    const std::vector<std::string> one{"Speakers"};
    s.model.outputs = one;
    s.model.midiInputs = {};
    // Index 0 is valid for the single output, but out of range for the empty MIDI list, which then
    // shows Choose... instead of a name.
    s.model.selected = {0, 0, 0, 0};
    s.rig.frame();
    const ImVec2 speakers = s.rig.find(2, "Speakers");
    s.rig.click(speakers);
    for (const SettingsResult& r : s.results) EXPECT_FALSE(r.opened); // plain text opens no list
    s.results.clear();
    s.rig.click(s.rig.find(2, "Choose..."));
    s.rig.frame();
    EXPECT_NE(s.rig.text(2).find("Nothingtochoose"), std::string::npos);
    // The opened flag need not be set in the last frame, so every frame since the click is
    // searched.
    bool opened = false;
    for (const SettingsResult& r : s.results) opened |= r.opened;
    EXPECT_TRUE(opened);
}

TEST(UiSettings, OnlyADifferentChoiceIsReported) {
    struct Case {
        const char* pick;
        bool reported;
    };
    // The rig starts with Headphones selected: picking it again must report nothing, while
    // Speakers changes the output index from 1 to 0.
    for (const Case c : {Case{"Headphones", false}, Case{"Speakers", true}}) {
        SettingsRig s;
        s.rig.click(s.rig.find(2, "Headphones")); // opens the output list
        s.results.clear();
        // The list's entry: the last occurrence of the word.
        const auto g = WidgetRig::glyphs(s.rig.h.ui(), 2);
        // Text and glyph list are indexed alike, so the position of the word also gives the glyph
        // to click on.
        const auto at = test::UiHarness::text(g).rfind(c.pick);
        ASSERT_NE(at, std::string::npos);
        s.rig.click({g[at].quad.min.x + 2, (g[at].quad.min.y + g[at].quad.max.y) / 2});
        std::optional<std::array<std::int32_t, 4>> selection;
        for (const SettingsResult& r : s.results)
            if (r.selection) selection = r.selection;
        EXPECT_EQ(selection.has_value(), c.reported) << c.pick;
        if (selection) {
            // All four indices are reported together. Only the output differs from the start, and
            // the unset input stays -1.
            EXPECT_EQ(*selection, (std::array<std::int32_t, 4>{0, 0, 2, -1}));
        }
    }
}

TEST(UiSettings, CallerSectionsGetTheBodyAndAStaleSelectionFallsBack) {
    SettingsRig s;
    s.rig.click(s.rig.find(2, "Files"));
    EXPECT_TRUE(s.last.open);
    // The number counts the caller's sections only: Files is 1 in the list of Look and Files,
    // though the built-in section is offered too.
    EXPECT_EQ(s.last.section, 1);
    EXPECT_TRUE(s.last.area.hasArea());
    // 160 px of section list and 12 px of gap left of the body, inside 12 px of padding.
    EXPECT_NEAR(s.last.area.x, s.window.Min.x + 12 + 160 + 12, 0.5f);
    // With fewer sections the stored choice is out of range: the first section again.
    s.model.sections = std::span(s.sections).first(1);
    s.rig.frame();
    EXPECT_EQ(s.last.section, -1);
    // Without the built-in section, the first one to fall back to is the caller's section 0.
    s.model.audio = false;
    s.rig.frame();
    EXPECT_EQ(s.last.section, 0);
}

TEST(UiSettings, CloseAndEscapeCloseTheWindow) {
    for (const bool escape : {false, true}) {
        SettingsRig s;
        if (escape) {
            s.rig.key(ImGuiKey_Escape);
        } else {
            s.rig.click(s.rig.find(2, "Close"));
        }
        // The frame that takes the input may still have drawn the window, so the checks look at
        // the one after it.
        s.rig.frame();
        EXPECT_FALSE(s.last.open);
        EXPECT_EQ(s.rig.text(2).find("Audio&MIDI"), std::string::npos);
    }
}

// A form drawn straight into the harness window.
struct FormRig {
    WidgetRig rig;
    std::vector<Rect> values;
    std::vector<bool> shown;
    std::function<void(SettingsForm&)> rows;
    // Installs the body and draws one frame; later calls to rig.frame repeat it. The rows callback
    // has to be set first, since calling an empty std::function throws.
    void run() {
        rig.body = [this] {
            // Emptied in each frame, so index 0 is the first row of the latest frame and not of
            // the first one.
            values.clear();
            shown.clear();
            // The form object lives for one frame, so a label width that carries over to the next
            // has to be kept outside it.
            SettingsForm form("form", {100, 100, 500, 200});
            rows(form);
        };
        rig.frame();
    }
};

TEST(UiSettingsForm, LabelColumnStartsAtFortyPercentThenFollowsTheWidestLabel) {
    FormRig f;
    f.rows = [&](SettingsForm& form) {
        form.heading("Audio");
        for (const char* label : {"Output", "Sample rate"}) {
            f.shown.push_back(form.row(label));
            f.values.push_back(form.valueRect);
        }
    };
    f.run();
    // No label has been measured yet in the first frame, so the column takes 40 % of the width:
    // 100 + 200 + 12 = 312.
    EXPECT_FLOAT_EQ(f.values[0].x, 100 + 0.4f * 500 + 12);
    float widest = 0;
    f.rig.h.frame([&](ImDrawList*) { widest = measureText("Sample rate", 2).x; });
    // The next frame uses the widest label of the one before, and both rows share that column.
    f.rig.frame();
    EXPECT_FLOAT_EQ(f.values[0].x, 100 + widest + 12);
    EXPECT_FLOAT_EQ(f.values[1].x, f.values[0].x);
    // Rows are 24 high with 8 between, under the heading.
    EXPECT_FLOAT_EQ(f.values[1].y - f.values[0].y, 32);
}

TEST(UiSettingsForm, LongLabelsAreCutDisabledRowsFadeAndHiddenRowsKeepTheirRoom) {
    FormRig f;
    const std::string longLabel = "A label far too long to fit into any sensible column of a form";
    f.rows = [&](SettingsForm& form) {
        f.shown.push_back(form.row(longLabel));
        f.shown.push_back(form.row("Muted", {"Only with a device", true, "Pick a device first"}));
        ImGui::Button("control"); // drawn inside the disabled row
        // Twelve rows at 32 px each need at least 384 px, well over the form's 200.
        for (int i = 0; i < 10; ++i) {
            f.shown.push_back(form.row("Row"));
            f.values.push_back(form.valueRect);
        }
    };
    f.run();
    f.rig.frame();
    const std::string text = f.rig.text(2);
    EXPECT_EQ(text.find("sensible"), std::string::npos); // cut with an ellipsis
    EXPECT_NE(text.find("Muted"), std::string::npos);
    // The disabled row's label and help are at half alpha.
    for (const auto& g : WidgetRig::glyphs(f.rig.h.ui(), 0))
        EXPECT_EQ(test::argb(g.quad.colour) >> 24, 0x80u);
    // An exact match also shows that the loop above had glyphs to check.
    EXPECT_EQ(f.rig.text(0), "Onlywithadevice");
    EXPECT_EQ(f.rig.colourOf(2, "Muted") >> 24, 0x80u);
    // The form is 200 high: later rows are out of view but still 32 apart.
    EXPECT_TRUE(f.shown[0]);
    EXPECT_TRUE(f.shown[1]);
    // A row out of view returns false so that its control can be skipped, yet valueRect still
    // moves on.
    EXPECT_FALSE(f.shown.back());
    EXPECT_FLOAT_EQ(f.values.back().y - f.values[f.values.size() - 2].y, 32);
}

TEST(UiSettingsForm, TooltipsShowTheWholeLabelOrWhyTheRowIsDisabled) {
    struct Case {
        bool disabled;
        const char* tooltip; // without spaces
    };
    for (const Case c : {Case{false, "Alabelfartoolongtofitintoany"}, Case{true, "Pickadevicefirst"}}) {
        FormRig f;
        const std::string label = "A label far too long to fit into any sensible column of a form";
        f.rows = [&](SettingsForm& form) { form.row(label, {"", c.disabled, "Pick a device first"}); };
        f.run();
        // Halfway down the first 24 px row and 30 px into its label.
        f.rig.move({130, 112});
        // 0.8 s with the pointer at rest, enough for a tooltip that waits before it shows.
        for (int i = 0; i < 8; ++i) f.rig.frame(0.1f);
        EXPECT_NE(f.rig.text(2).find(c.tooltip), std::string::npos) << c.disabled;
    }
}

} // namespace
} // namespace lumo::ui::settings_test
