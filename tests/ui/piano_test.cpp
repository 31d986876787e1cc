/*
 * Drives the piano and the pitch wheel with simulated mouse and key input, one frame at a time. A
 * widget sees new input when the next frame draws it, so the tests follow one pattern: change the
 * input, draw a frame, look at the result. The piano returns the note events of that frame, which
 * PianoRig keeps until the next one. The wheel writes to a RecordingParam instead, where the tests
 * read both the value and the order of the edit calls.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/core/context.h"
#include "ui/widgets/piano.h"
#include "ui/widgets/popups.h"
#include "param_recorder.h"
#include "ui_fixture.h"

namespace lumo::ui::piano_test {
namespace {

using test::RecordingParam;
using test::UiHarness;
using Events = std::vector<NoteKeyEvent>;

NoteKeyEvent on(int n, float v = 1.0f) { return {n, true, v}; }
NoteKeyEvent off(int n) { return {n, false, 1.0f}; }

std::string show(const Events& events) {
    std::string out;
    for (const auto& e : events)
        out += (e.down ? "+" : "-") + std::to_string(e.note) + (e.down ? "@" + std::to_string(e.velocity) : "") + " ";
    return out;
}

// A piano over 36..84 at (100, 100, 696, 100) with the computer-key panel: the
// panel is 56 px wide, the keys start 8 px to its right at 164, 29 white keys of 21 px.
struct PianoRig {
    UiHarness h;
    PianoOptions options;
    Rect area{100, 100, 56 + 8 + 29 * 21, 100};
    bool draw = true;
    Events events;                // of the last frame
    Events all;                   // since the rig was made

    PianoRig() {
        options.lowNote = 36;
        options.highNote = 84;
        options.computerKeys = true;
        frame();
    }
    void frame() {
        h.frame([&](ImDrawList*) {
            events = draw ? piano("piano", area, options) : Events{};
            all.insert(all.end(), events.begin(), events.end());
        });
    }
    KeyLayout layout() const {
        // Repeats the widget's own split of the area: 56 px of panel and an 8 px gap. Tests aim
        // the mouse with this layout, so if the two drift apart the clicks land on other keys.
        const Rect keys{area.x + 64, area.y, area.width - 64, area.height};
        return keyLayout(keys, options.lowNote, options.highNote);
    }
    Events press(ImGuiKey k) {
        h.key(k, true);
        frame();
        return events;
    }
    Events release(ImGuiKey k) {
        h.key(k, false);
        frame();
        return events;
    }
    Events octave(bool up) {
        // Octave buttons: 24 px squares centred vertically in the panel.
        h.mouseMove(ImVec2(up ? area.x + 56 - 12 : area.x + 12, area.y + 50));
        frame();
        h.mouseDown();
        frame();
        h.mouseUp();
        frame();
        // Notes that the octave change ends are returned by the frame with the mouse-up. Its
        // events are copied here, because moving the pointer off the button draws another frame
        // and overwrites them.
        Events e = events;
        h.mouseMove(ImVec2(0, 0));
        frame();
        return e;
    }
};

TEST(UiPianoLayout, RangeEndsAndKeyGeometry) {
    const struct {
        int low, high, first, last, whites;
    } ranges[] = {
        {37, 70, 36, 71, 21}, {36, 84, 36, 84, 29}, {60, 60, 60, 60, 1},
        {61, 61, 60, 62, 2},  {70, 40, 69, 69, 1},  {-1, 1, -1, 2, 3},  {40, 40, 40, 40, 1},
    };
    // A black end widens to the white key beside it: 37 goes down to 36 and 70 up to 71. In the
    // reversed case 70..40 the low end becomes 69 and the high end is raised to it. Note -1 counts
    // as the B below note 0, although -1 % 12 is negative in C++.
    for (const auto& r : ranges) {
        const KeyLayout l = keyLayout({0, 0, 210, 100}, r.low, r.high);
        EXPECT_EQ(l.first, r.first) << r.low;
        EXPECT_EQ(l.last, r.last) << r.low;
        EXPECT_EQ(l.whiteCount, r.whites) << r.low;
    }
    const KeyLayout l = keyLayout({10, 20, 70, 100}, 60, 64); // C D E, 23.33 px each
    const Rect cs = keyRect(l, 61);
    // The black key is 0.62 of a white key wide, and its centre lies 0.08 of one left of the line
    // between C and D. At 23.33 px a key it covers about 24.2 to 38.7, so (33, 30) hits it, while
    // (36, 90) is below its 62 px and hits D.
    EXPECT_NEAR(cs.x, 10 + 70.0f / 3 * (1 - 0.08f) - 70.0f / 3 * 0.62f / 2, 1e-3);
    EXPECT_NEAR(cs.height, 62, 1e-4);
    const struct {
        ImVec2 p;
        int note;
    } hits[] = {
        {{11, 21}, 60},  {{11, 90}, 60},  {{33, 30}, 61},  {{36, 90}, 62}, {{79.9f, 119.9f}, 64},
        {{80, 50}, -1},  {{9.9f, 50}, -1}, {{50, 120}, -1}, {{50, 19}, -1},
    };
    for (const auto& t : hits) EXPECT_EQ(keyAt(l, t.p), t.note) << t.p.x << "," << t.p.y;
    EXPECT_EQ(keyAt(keyLayout({0, 0, 0, 0}, 60, 72), ImVec2(0, 0)), -1);
    EXPECT_EQ(keyAt(keyLayout({0, 0, 100, 100}, 61, 61), ImVec2(50, 90)), 62); // C# alone draws C and D
}

TEST(UiPiano, EveryKeyFromTheMouseGivesItsNoteOnAndOff) {
    PianoRig r;
    const KeyLayout l = r.layout();
    for (int n = 36; n <= 84; ++n) {
        const Rect k = keyRect(l, n);
        // The bottom row of a white key is below every black key; a black key's middle is its own.
        const ImVec2 p = isBlackKey(n) ? ImVec2(k.x + k.width / 2, k.y + k.height / 2)
                                       : ImVec2(k.x + k.width / 2, k.y + k.height - 1);
        // Velocity runs from 0.35 at the top of a key to 1 at its bottom, measured on the key's
        // own height. The bottom row of a 100 px white key gives 0.35 + 0.65 * 0.99 = 0.9935, the
        // middle of a black key 0.675.
        const float wanted = std::min(1.0f, (p.y - k.y) * 0.65f / k.height + 0.35f);
        r.h.mouseMove(p);
        r.frame();
        r.h.mouseDown();
        r.frame();
        ASSERT_EQ(r.events.size(), 1u) << n;
        EXPECT_EQ(r.events[0].note, n);
        EXPECT_TRUE(r.events[0].down);
        EXPECT_NEAR(r.events[0].velocity, wanted, 1e-5) << n;
        r.h.mouseUp();
        r.frame();
        EXPECT_EQ(r.events, Events{off(n)}) << n;
    }
}

TEST(UiPiano, VelocityBySpotAndSlidingCarriesIt) {
    PianoRig r;
    const KeyLayout l = r.layout();
    const Rect c = keyRect(l, 60), d = keyRect(l, 62);
    const struct {
        float y;
        float velocity;
    } spots[] = {{c.y, 0.35f}, {c.y + c.height / 2, 0.675f}, {c.y + c.height - 1, 0.35f + 0.65f * 0.99f}};
    for (const auto& s : spots) {
        r.h.mouseMove(ImVec2(c.x + 3, s.y));
        r.frame();
        r.h.mouseDown();
        r.frame();
        ASSERT_EQ(r.events.size(), 1u);
        EXPECT_NEAR(r.events[0].velocity, s.velocity, 1e-4);
        r.h.mouseUp();
        r.frame();
    }
    // Press C at its middle, slide onto D near its bottom: D's note-on at C's velocity, then C's note-off.
    r.h.mouseMove(ImVec2(c.x + 3, c.y + c.height / 2));
    r.frame();
    r.h.mouseDown();
    r.frame();
    r.h.mouseMove(ImVec2(d.x + d.width - 3, d.y + d.height - 2));
    r.frame();
    ASSERT_EQ(r.events.size(), 2u) << show(r.events);
    EXPECT_EQ(r.events[0].note, 62);
    EXPECT_TRUE(r.events[0].down);
    // By its own spot, 98 of 100 px down, D would get about 0.987. The velocity of the first press
    // is carried along instead.
    EXPECT_NEAR(r.events[0].velocity, 0.675f, 1e-5);
    EXPECT_EQ(r.events[1], off(60));
    // Off the keys the note stays; release ends it.
    r.h.mouseMove(ImVec2(900, 500));
    r.frame();
    EXPECT_TRUE(r.events.empty());
    r.h.mouseUp();
    r.frame();
    EXPECT_EQ(r.events, Events{off(62)});
}

TEST(UiPiano, EveryComputerKeyInEveryOctave) {
    PianoRig r;
    const struct {
        int octaveClicks; // + up, - down
        int base;
    } octaves[] = {{0, 48}, {1, 60}, {1, 72}, {1, 84}, {1, 84}, {-5, 36}, {-1, 24}, {-1, 24}};
    for (const auto& o : octaves) {
        for (int i = 0; i < std::abs(o.octaveClicks); ++i) r.octave(o.octaveClicks > 0);
        for (int row = 0; row < kComputerKeyCount; ++row) {
            // Two stretches of keys overlap: rows 0 to 16 are semitones 0 to 16, and row 17 starts
            // again at 12. With base 48, rows 12 and 17 both play 60.
            const int semitone = row < 17 ? row : row - 5;
            const ImGuiKey k = computerKey(row);
            EXPECT_EQ(r.press(k), Events{on(o.base + semitone)}) << "row " << row << " base " << o.base;
            EXPECT_EQ(r.release(k), Events{off(o.base + semitone)}) << "row " << row << " base " << o.base;
        }
    }
}

TEST(UiPiano, OctaveChangeReleasesHeldNotesAndHeldKeysEndOnlyTheirOwn) {
    PianoRig r;
    r.press(ImGuiKey_Z);                     // 48
    r.press(ImGuiKey_Q);                     // 60
    // The held notes end here because the keys are about to mean other notes: with base 36, Q
    // would stand for 48, the note that Comma plays next. A release therefore has to go by the
    // note its key started, not by the current base.
    EXPECT_EQ(r.octave(false), (Events{off(48), off(60)}));
    // Keys still held do not sound again; Comma now plays 36 + 12 = 48.
    EXPECT_EQ(r.press(ImGuiKey_Comma), Events{on(48)});
    // Releasing Q must not end Comma's note, whatever the base has become.
    EXPECT_TRUE(r.release(ImGuiKey_Q).empty());
    EXPECT_TRUE(r.release(ImGuiKey_Z).empty());
    // Back up an octave while Comma holds 48: released once, never again.
    EXPECT_EQ(r.octave(true), Events{off(48)});
    EXPECT_TRUE(r.release(ImGuiKey_Comma).empty());
    EXPECT_EQ(r.press(ImGuiKey_Z), Events{on(48)});
    EXPECT_EQ(r.release(ImGuiKey_Z), Events{off(48)});
}

TEST(UiPiano, SharedNotesShiftSustainAndModifiers) {
    PianoRig r;
    // Comma and Q are both semitone 12. The note starts with the first key and ends when the
    // second of them goes up, so one key's release must not cut off a note the other still holds.
    EXPECT_EQ(r.press(ImGuiKey_Comma), Events{on(60)});
    EXPECT_TRUE(r.press(ImGuiKey_Q).empty());
    EXPECT_TRUE(r.release(ImGuiKey_Comma).empty());
    EXPECT_EQ(r.release(ImGuiKey_Q), Events{off(60)});

    r.press(ImGuiMod_Shift);
    r.press(ImGuiKey_X);                          // 50
    EXPECT_TRUE(r.release(ImGuiKey_X).empty());   // held by Shift
    // A note that Shift holds is ended before it is struck again, so note-ons and note-offs stay
    // paired.
    EXPECT_EQ(r.press(ImGuiKey_X), (Events{off(50), on(50)}));
    EXPECT_TRUE(r.release(ImGuiKey_X).empty());
    EXPECT_EQ(r.release(ImGuiMod_Shift), Events{off(50)});

    r.press(ImGuiMod_Ctrl);
    EXPECT_TRUE(r.press(ImGuiKey_Z).empty());
    EXPECT_TRUE(r.release(ImGuiKey_Z).empty());
    r.release(ImGuiMod_Ctrl);
    EXPECT_EQ(r.press(ImGuiKey_Z), Events{on(48)});
    EXPECT_EQ(r.release(ImGuiKey_Z), Events{off(48)});
}

TEST(UiPiano, PopupStopsEveryKeyNoteAndHeldKeysStayQuiet) {
    PianoRig r;
    r.press(ImGuiKey_Z);
    r.press(ImGuiKey_C);
    Events seen;
    // The releases may come in the frame that opens the popup or in the next one, so both are
    // collected and the sum must hold each note once. ImGui allows EndPopup only after a
    // BeginPopup that returned true.
    r.h.frame([&](ImDrawList*) {
        ImGui::OpenPopup("popup");
        seen = piano("piano", r.area, r.options);
        if (ImGui::BeginPopup("popup")) ImGui::EndPopup();
    });
    r.h.frame([&](ImDrawList*) {
        const Events more = piano("piano", r.area, r.options);
        seen.insert(seen.end(), more.begin(), more.end());
        if (ImGui::BeginPopup("popup")) ImGui::EndPopup();
    });
    EXPECT_EQ(seen, (Events{off(48), off(52)}));
    r.h.frame([&](ImDrawList*) {
        if (ImGui::BeginPopup("popup")) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
    });
    r.frame();
    r.frame();
    // Z and C are still down here and must not sound again by themselves. It takes a new press, so
    // Z has to go up first.
    EXPECT_TRUE(r.events.empty());
    EXPECT_TRUE(r.release(ImGuiKey_Z).empty());
    EXPECT_EQ(r.press(ImGuiKey_Z), Events{on(48)});
}

TEST(UiPiano, NotesHeldWhenTheViewGoesAwayAreReleased) {
    PianoRig r;
    r.press(ImGuiKey_V); // 53
    const Rect c = keyRect(r.layout(), 72);
    r.h.mouseMove(ImVec2(c.x + 3, c.y + c.height - 2));
    r.frame();
    r.h.mouseDown();
    r.frame();
    // The view closes: it asks for the releases of every piano.
    EXPECT_EQ(releasePianos(r.h.ui()), (Events{off(72), off(53)}));
    // The first call hands over the notes and forgets them, so neither a second call nor the
    // mouse-up and key-up that follow may send another note-off.
    EXPECT_TRUE(releasePianos(r.h.ui()).empty());
    r.h.mouseUp();
    r.frame();
    EXPECT_TRUE(r.events.empty());
    EXPECT_TRUE(r.release(ImGuiKey_V).empty());

    // A page that stops drawing the piano and comes back ends what it held.
    r.press(ImGuiKey_B); // 55
    // Events leave the piano as its return value, so a frame without it cannot report the release.
    // It comes with the first frame that draws the piano again.
    r.draw = false;
    r.frame();
    r.draw = true;
    r.frame();
    EXPECT_EQ(r.events, Events{off(55)});
    EXPECT_TRUE(r.release(ImGuiKey_B).empty());
}

TEST(UiPiano, BaseFollowsTheFirstRangeAndHelpText) {
    const struct {
        int low, high, base;
    } ranges[] = {{36, 84, 48}, {60, 72, 60}, {21, 108, 48}, {60, 61, 60}};
    for (const auto& t : ranges) {
        PianoOptions options;
        options.lowNote = t.low;
        options.highNote = t.high;
        options.computerKeys = true;
        // Each range gets a fresh harness, since the base is settled at the first frame and would
        // carry over. The range 36..84 gives 48, while 60..72, which does not contain 48, gives
        // 60.
        UiHarness h;
        Events e;
        h.frame([&](ImDrawList*) { e = piano("p", {0, 0, 600, 100}, options); });
        h.key(ImGuiKey_Z, true);
        h.frame([&](ImDrawList*) { e = piano("p", {0, 0, 600, 100}, options); });
        EXPECT_EQ(e, Events{on(t.base)}) << t.low << ".." << t.high;
    }
    const HelpSection help = computerKeyboardHelp();
    EXPECT_EQ(help.title, "Computer keyboard");
    ASSERT_EQ(help.rows.size(), 3u);
    EXPECT_EQ(help.rows[2].keys, "Shift");
    EXPECT_EQ(help.rows[0].description, "Notes up from the base note");
}

// A pitch wheel (-1..1, default 0) in (100, 100, 28, 120): body 104 px, inner 98 px.
struct WheelRig {
    UiHarness h;
    RecordingParam param{test::rangeInfo(-1, 1, 0), 0.0f};
    WheelOptions options;
    WheelResult last;
    void frame() {
        h.frame([&](ImDrawList*) { last = wheel("wheel", {100, 100, 28, 120}, param, options); });
    }
};

TEST(UiWheel, DragUpRaisesAndSpringBackReturnsToTheDefault) {
    const struct {
        bool springBack;
        bool ctrl;
        float dragUp;
        float whileHeld;
        float afterRelease;
    } cases[] = {
        {true, false, 49, 1.0f, 0.0f},   {false, false, 49, 1.0f, 1.0f},  {false, false, -49, -1.0f, -1.0f},
        {false, true, 49, 0.1f, 0.1f},   {true, false, 500, 1.0f, 0.0f},
    };
    // The inner 98 px cover the whole range of 2, so 49 px are worth 1, or a tenth of that with
    // Ctrl. Screen y grows downwards, hence the minus for a drag up. 500 px goes past the end and
    // is limited to 1.
    for (const auto& c : cases) {
        WheelRig r;
        r.options.springBack = c.springBack;
        r.h.mouseMove(ImVec2(114, 150));
        r.frame();
        if (c.ctrl) r.h.key(ImGuiMod_Ctrl, true);
        r.h.mouseDown();
        r.frame();
        EXPECT_TRUE(r.last.held);
        r.h.mouseMove(ImVec2(114, 150 - c.dragUp));
        r.frame();
        EXPECT_TRUE(r.last.changed);
        EXPECT_NEAR(r.param.value(), c.whileHeld, 1e-5) << c.dragUp;
        r.h.mouseUp();
        r.frame();
        EXPECT_NEAR(r.param.value(), c.afterRelease, 1e-5) << c.dragUp;
        ASSERT_FALSE(r.param.calls.empty());
        EXPECT_EQ(r.param.calls.front(), "begin");
        // This holds with springBack too: the return to the default belongs to the same edit and
        // comes before "end".
        EXPECT_EQ(r.param.calls.back(), "end");
    }
}

TEST(UiWheel, DoubleClickResetsAndSizeIsTheDesign) {
    WheelRig r;
    r.param.setValue(0.75f);
    r.param.calls.clear();
    r.h.mouseMove(ImVec2(114, 150));
    r.frame();
    r.h.click(ImVec2(114, 150));
    // This second press makes the double click. The reset and its "end" have to be there while the
    // button is still down.
    r.h.mouseDown();
    r.frame();
    EXPECT_TRUE(r.last.changed);
    EXPECT_EQ(r.param.value(), 0.0f);
    EXPECT_EQ(r.param.calls.back(), "end");
    r.h.mouseUp();
    r.frame();
    const ImVec2 size = wheelSize();
    EXPECT_EQ(size.x, 28.0f);
    EXPECT_EQ(size.y, 120.0f);
}

TEST(UiWheel, BandAndCentreMark) {
    // Colours present in a frame: the band's alpha 0x40 fill and the centre mark.
    const struct {
        bool springBack;
        float min, max, def, value;
        bool band, mark;
    } cases[] = {
        {true, 0, 1, 0.5f, 0.5f, false, true}, {true, 0, 1, 0.5f, 0.9f, true, true},
        {false, -1, 1, 0, 0.5f, true, true},   {false, 0, 1, 0, 0.0f, false, false},
        {false, 0, 1, 0, 0.6f, true, false},
    };
    for (const auto& c : cases) {
        WheelRig r;
        r.param = RecordingParam(test::rangeInfo(c.min, c.max, c.def), c.value);
        r.options.springBack = c.springBack;
        r.options.colour = 0xFF123456u;
        r.frame();
        bool band = false, mark = false;
        for (const auto& v : r.h.lastList().VtxBuffer) {
            if (test::argb(v.col) == 0x40123456u) band = true;
            // The position limits the match to the left edge of the body, which ends at y 204, so
            // the same colour elsewhere does not count as the mark.
            if (test::argb(v.col) == 0xFF8A8870u && v.pos.x < 103.5f && v.pos.y < 204) mark = true;
        }
        EXPECT_EQ(band, c.band) << c.value;
        EXPECT_EQ(mark, c.mark) << c.value;
    }
}

} // namespace
} // namespace lumo::ui::piano_test
