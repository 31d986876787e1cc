/*
 * Checks the transport bar: its position text, its design size, the clicks and keys it reports,
 * its tempo slider and the colours of its states. TransportRig draws the bar in every frame from
 * state and options that a test can change in between, and collects the result of each frame. The
 * usual order is to set the options, run a frame so that the new layout exists, clear the results,
 * send input, and then read the combined result.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/chrome/transport.h"
#include "ui/core/context.h"
#include "param_recorder.h"
#include "ui_fixture.h"
#include "widget_rig.h"

namespace lumo::ui::transport_test {
namespace {

using test::RecordingParam;
using test::WidgetRig;

// Positions are given in quarter notes, and bar, beat and sixteenth all count from 1. A bar is
// numerator * 4 / denominator quarters long. At 3.74 in 4/4, three whole beats have passed, so it
// is beat 4, and 0.74 * 4 = 2.96 puts it in sixteenth 3.
TEST(UiTransport, PositionReadsBarBeatSixteenth) {
    struct Case {
        double beats;
        int numerator, denominator;
        const char* text;
    };
    const Case cases[] = {
        {0.0, 4, 4, "1.1.1"},
        {5.3, 4, 4, "2.2.2"},         // bar 1 holds 4 quarters; 1.3 into bar 2: beat 2, 0.3 * 4 = sixteenth 2
        {3.0, 6, 8, "2.1.1"},         // 6/8: a bar is 3 quarters
        {3.9999999999, 4, 4, "2.1.1"}, // a hair below the line reads as on it
        {3.74, 4, 4, "1.4.3"},
        {-2.0, 4, 4, "1.1.1"},        // before the start reads as the start
        {2.5, 0, -3, "1.1.11"},       // 1/1: one beat of 4 quarters a bar; 2.5 quarters are 10 sixteenths in
        {NAN, 4, 4, "1.1.1"},
        {1e300, 4, 4, "250000000001.1.1"}, // a huge position is capped, never an overflowing cast
        {0.75, 3, 2, "1.1.4"},        // halves: sixteenths still count quarter-note sixteenths
    };
    for (const Case& c : cases)
        EXPECT_EQ(positionText(c.beats, c.numerator, c.denominator), c.text)
            << c.beats << " in " << c.numerator << "/" << c.denominator;
}

TEST(UiTransport, DesignSizeCountsButtonsAndGroups) {
    WidgetRig rig;
    // Only the presence of this parameter matters here: a null swing pointer leaves the group out
    // of the bar.
    RecordingParam swing(test::rangeInfo(0, 1, 0), 0.0f);
    struct Case {
        bool pill, rewind, record, loop, position, swing;
        std::uint32_t tempoMode;
        float width, height;
    };
    // The play button is always there, so the smallest bar is a single button. Tempo mode 2 drops
    // the tempo group, while modes 0 and 1 keep it. The first row adds up to 144 + 216 + 120 + 6 =
    // 486 and the fourth to 12 + 128 + 108 + 100 + 112 = 460.
    const Case cases[] = {
        // pill: buttons x 36 + each group + 16, plus the capsule's padding on both sides
        {true, true, true, true, true, true, 0, 4 * 36 + (92 + 16) * 2 + (104 + 16) + 6, 32},
        {true, false, false, false, false, false, 2, 36 + 6, 32},
        {true, false, false, false, true, false, 1, 36 + (92 + 16) + (104 + 16) + 6, 32},
        // separate buttons: 32 each with 4 between, 16 before the first group and 8 before each later one
        {false, true, true, true, true, true, 0, 3 * 4 + 4 * 32 + (16 + 92) + (8 + 92) + (8 + 104), 36},
        {false, false, false, false, true, false, 2, 32 + 16 + 104, 36},
        {false, false, false, false, false, false, 2, 32, 36},
    };
    for (const Case& c : cases) {
        TransportOptions o;
        o.pill = c.pill;
        o.rewind = c.rewind;
        o.record = c.record;
        o.loop = c.loop;
        o.position = c.position;
        o.swing = c.swing ? &swing : nullptr;
        o.tempoMode = c.tempoMode;
        ImVec2 size;
        rig.h.frame([&](ImDrawList*) { size = transportSize(o); });
        EXPECT_FLOAT_EQ(size.x, c.width) << c.pill << c.position << c.tempoMode;
        EXPECT_FLOAT_EQ(size.y, c.height);
    }
}

// Keeps everything the bar reads alive between frames. The body captures this object by pointer,
// so a rig has to stay where it was built.
struct TransportRig {
    WidgetRig rig;
    TransportState state;
    TransportOptions options;
    RecordingParam tempo{test::rangeInfo(20, 300, 120), 120.0f};
    Param* tempoParam = &tempo;
    std::vector<TransportResult> results;
    bool popup = false;

    // One frame is run at the end, so a rig starts with the bar already laid out. That frame's
    // result is in the list too, which is why tests clear it before sending input.
    TransportRig() {
        options.rewind = options.record = options.loop = options.position = true;
        rig.body = [this] {
            if (popup) {
                // The popup is requested on each frame while the flag is set, and EndPopup may
                // only be called when BeginPopup returned true.
                ImGui::OpenPopup("busy");
                if (ImGui::BeginPopup("busy")) ImGui::EndPopup();
            }
            // The width follows the current options, so the bar always fits its box. The box
            // starts at y = 100 and is 40 high, hence the 120 used for the mouse below.
            results.push_back(drawTransport("t", {100, 100, transportSize(options).x, 40}, state, tempoParam, options));
        };
        rig.frame();
    }
    // A click takes several frames and its report need not come in the last one, so the flags of
    // all collected frames are joined.
    TransportResult any() const {
        TransportResult r;
        for (const TransportResult& x : results) {
            r.play |= x.play;
            r.rewind |= x.rewind;
            r.record |= x.record;
            r.loop |= x.loop;
            r.tempo.changed |= x.tempo.changed;
        }
        return r;
    }
};

TEST(UiTransport, EachButtonReportsItsClickInBothStyles) {
    for (const bool pill : {true, false}) {
        // Slot centres from the left edge at x = 100: pill slots are 36 wide after
        // 3 of padding; separate buttons are 32 wide with 4 between (also 36 apart).
        const float pitch = 36.0f;
        // This gives slot centres at 121, 157, 193 and 229 for the pill, and at 116, 152, 188 and
        // 224 for separate buttons.
        const float first = pill ? 100 + 3 + 18 : 100 + 16;
        struct Case {
            int slot;
            // A pointer to member lets one loop check a different flag for each slot.
            bool TransportResult::*field;
        };
        const Case cases[] = {{0, &TransportResult::rewind},
                              {1, &TransportResult::play},
                              {2, &TransportResult::record},
                              {3, &TransportResult::loop}};
        for (const Case& c : cases) {
            TransportRig t;
            t.options.pill = pill;
            t.rig.frame();
            t.results.clear();
            t.rig.click({first + pitch * static_cast<float>(c.slot), 120});
            const TransportResult r = t.any();
            EXPECT_TRUE(r.*c.field) << pill << " slot " << c.slot;
            // Exactly one flag may be set, so a click must not reach a neighbouring button as
            // well.
            EXPECT_EQ(int(r.play) + int(r.rewind) + int(r.record) + int(r.loop), 1) << pill << " slot " << c.slot;
        }
    }
}

// Space must toggle play only if the option is on and no popup is open. The frame before the key
// press lets the popup open first.
TEST(UiTransport, SpaceTogglesOnlyWhenAskedAndTheKeyboardIsFree) {
    struct Case {
        bool spaceKey, popup, expected;
    };
    for (const Case c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
        TransportRig t;
        t.options.spaceKey = c.spaceKey;
        t.popup = c.popup;
        t.rig.frame();
        t.results.clear();
        t.rig.key(ImGuiKey_Space);
        EXPECT_EQ(t.any().play, c.expected) << c.spaceKey << c.popup;
    }
}

// The tempo slider's centre: it follows the four buttons and the divider's 16 px.
ImVec2 tempoCentre(const TransportOptions& o) {
    // The last 46 is half of the slider's 92, which puts the centre at 309 for the pill and at 302
    // for separate buttons.
    const float x = o.pill ? 100 + 3 + 4 * 36 + 16 + 46 : 100 + 3 * 4 + 4 * 32 + 16 + 46;
    return {x, 120};
}

TEST(UiTransport, TempoIsTypedIntoAndReadOnlyWhileTheHostSetsIt) {
    for (const std::uint32_t mode : {0u, 1u}) {
        TransportRig t;
        t.options.pill = true;
        t.options.tempoMode = mode;
        t.rig.frame();
        const ImVec2 at = tempoCentre(t.options);
        // A click followed at once by a second press and release on the same spot opens the value
        // for typing.
        t.rig.click(at, 0, false);
        t.rig.h.mouseDown();
        t.rig.frame();
        t.rig.h.mouseUp();
        t.rig.frame();
        t.rig.frame();
        // Ctrl+A selects the old value, so the typed 96 replaces it instead of being added to it.
        t.rig.h.key(ImGuiMod_Ctrl, true);
        t.rig.h.key(ImGuiKey_A, true);
        t.rig.frame();
        t.rig.h.key(ImGuiKey_A, false);
        t.rig.h.key(ImGuiMod_Ctrl, false);
        t.rig.type("96");
        t.rig.key(ImGuiKey_Enter);
        if (mode == 0) {
            EXPECT_EQ(t.tempo.value(), 96.0f);
            EXPECT_TRUE(t.any().tempo.changed);
        } else {
            EXPECT_EQ(t.tempo.value(), 120.0f);
            // Checking the recorded calls as well as the value catches a write that happened to
            // set the same tempo again.
            EXPECT_TRUE(t.tempo.calls.empty());
        }
        // Dragging the read-only slider changes nothing either.
        t.rig.move(at);
        t.rig.h.mouseDown();
        t.rig.frame();
        // Moving 60 pixels up with the button held raises the value. In mode 0 it starts from the
        // 96 typed above; in mode 1 it must stay at 120.
        t.rig.move({at.x, at.y - 60});
        t.rig.h.mouseUp();
        t.rig.frame();
        if (mode == 1) {
            EXPECT_EQ(t.tempo.value(), 120.0f);
        } else {
            EXPECT_GT(t.tempo.value(), 96.0f);
        }
    }
}

// Vertices whose colour without alpha is rgb.
int countColour(const ImDrawList& list, std::uint32_t rgb) {
    // Vertices with zero alpha are skipped: the library's smoothed edges carry the shape's colour
    // there although nothing of it can be seen.
    int n = 0;
    for (const ImDrawVert& v : list.VtxBuffer)
        if ((test::argb(v.col) & 0xFFFFFFu) == rgb && (v.col >> 24) != 0) ++n;
    return n;
}

TEST(UiTransport, RecordingTurnsTheDotRedAndTheButtonAlert) {
    // Both states are tried, so the red must also be absent while nothing is being recorded.
    for (const bool recording : {false, true}) {
        TransportRig t;
        t.options.pill = false;
        t.state.recording = recording;
        t.rig.frame();
        // The red dot; the alert frame mixes the same red into the button colour.
        EXPECT_EQ(countColour(t.rig.h.lastList(), 0xC84830) > 0, recording);
    }
}

TEST(UiTransport, PlayingShowsStopAndTheAccentPosition) {
    for (const bool playing : {false, true}) {
        TransportRig t;
        t.options.pill = true;
        t.state.playing = playing;
        // The state keeps its default time signature, so 5.3 quarters read the same as in the 4/4
        // row of the position test.
        t.state.beats = 5.3;
        t.rig.frame();
        EXPECT_EQ(t.rig.text(8), "2.2.2");
        EXPECT_EQ(t.rig.colourOf(8, "2.2.2"), playing ? 0xFF8DC63Fu : 0xFFF0EED8u);
    }
}

TEST(UiTransport, DisplayHasNoTempoSlider) {
    WidgetRig rig;
    TransportOptions o;
    o.pill = true;
    o.position = true;
    TransportState state;
    ImVec2 size, withTempo;
    rig.body = [&] {
        transportDisplay("t", {100, 100, 600, 40}, state, o);
        // transportSize counts the tempo group unless the mode is 2, even for a bar that is only
        // displayed. A caller that wants the display's true width has to ask with mode 2, and the
        // difference is the 92 wide slider plus its 16 of spacing.
        TransportOptions bare = o;
        bare.tempoMode = 2;
        size = transportSize(bare);
        withTempo = transportSize(o);
    };
    rig.frame();
    EXPECT_EQ(rig.text(0).find("BPM"), std::string::npos);
    EXPECT_FLOAT_EQ(withTempo.x - size.x, 92 + 16);
}

} // namespace
} // namespace lumo::ui::transport_test
