/*
 * Drives the editor's keys strip with the mouse and checks what reaches the instrument. One
 * set-up, KeysRig, plays the live engine and reads its snapshot after rendering; the other hands
 * the view a RecordingPerformance through EditorHooks and inspects the calls it collected. In
 * both, the strip must be shown and a frame drawn before its layout can be aimed at, and input is
 * followed by a frame that takes it in.
 */
#include "editor/strips/keys_panel.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "editor/view/editor_context.h"
#include "editor_rig.h"
#include "page_input.h"
#include "ui/widgets/piano.h"

namespace lumo::editor::keys_panel_test {
namespace {

using lumo::ui::Rect;

struct NoteCall {
    std::uint32_t note;
    float velocity;
    bool on;
};

// Keeps the calls in order of arrival. The tests declare it before the view, which is given only a
// pointer to it and may still send a note-off while being destroyed.
class RecordingPerformance final : public instrument::Performance {
public:
    void playNote(std::uint32_t note, float velocity, bool on) override { notes.push_back({note, velocity, on}); }
    void setModWheel(float value) override { wheel.push_back(value); }
    std::vector<NoteCall> notes;
    std::vector<float> wheel;
};

// Renders blocks through the live engine as the audio thread would, snapshot
// included; the peak of the output.
float render(editortest::Instrument& inst, int blocks) {
    // Snapshot checks depend on these blocks having run, so some callers render and ignore the
    // peak.
    std::vector<float> left(256), right(256);
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b) {
        inst.engine->processBlock(left.data(), right.data(), 256, [] {});
        for (std::size_t i = 0; i < left.size(); ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    return peak;
}

// The piano's part of the keys strip: right of the wheel and its gap.
Rect pianoArea(const Rect& keys) {
    // The width taken here has to match what the strip leaves for the wheel, or keyPoint aims at
    // the wrong key.
    const float taken = lumo::ui::wheelSize().x + 8.0f;
    return {keys.x + taken, keys.y, keys.width - taken, keys.height};
}

// A white key's lower half, clear of the black keys.
ImVec2 keyPoint(const Rect& keys, std::int32_t note) {
    const lumo::ui::KeyLayout layout = lumo::ui::keyLayout(pianoArea(keys), kKeysLowNote, kKeysHighNote);
    const Rect k = lumo::ui::keyRect(layout, note);
    // For a key at x 100, 20 wide and 100 high from y 0, the point is (110, 85). The note has to
    // be a white key, as 60, 64, 67 and 72 are.
    return {k.x + k.width * 0.5f, k.y + k.height * 0.85f};
}

struct KeysRig : editortest::EditorRig {
    KeysRig() {
        view->setKeysShown(true);
        frame();
    }
    Rect keys() const { return view->lastLayout().keys; }
    void press(std::int32_t note) { editortest::pressAt(*this, keyPoint(keys(), note)); }
    void release() { editortest::releaseButton(*this); }
};

TEST(EditorKeysPanel, AMousePressPlaysTheEngineAndTheReleaseEndsTheNote) {
    KeysRig rig;
    ASSERT_GT(rig.keys().height, 0.0f);
    rig.press(60);
    EXPECT_EQ(rig.view->keys().held(), (std::set<std::int32_t>{60}));
    EXPECT_GT(render(rig, 8), 0.001f);
    EXPECT_TRUE(rig.engine->snapshot().isNoteHeld(60));
    EXPECT_GE(rig.engine->snapshot().activeVoices.load(), 1u);

    rig.release();
    EXPECT_TRUE(rig.view->keys().held().empty());
    // The check after this is on the held flag and not on silence, so a release tail may still
    // sound.
    render(rig, 2);
    EXPECT_FALSE(rig.engine->snapshot().isNoteHeld(60));
}

// Hiding the strip or closing the editor with a key held down: one note-off of
// velocity 0 per held note, and nothing keeps sounding in the engine.
TEST(EditorKeysPanel, HidingOrClosingWithAKeyDownReleasesIt) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closing the editor" : "hiding the keys");
        {
            KeysRig rig;
            rig.press(64);
            render(rig, 4);
            ASSERT_TRUE(rig.engine->snapshot().isNoteHeld(64));
            if (close)
                rig.view.reset();
            else
                rig.view->setKeysShown(false);
            render(rig, 2);
            EXPECT_FALSE(rig.engine->snapshot().isNoteHeld(64));
            // After closing there is no view left to ask, so the strip's own held set is read only
            // when it was hidden.
            if (!close) {
                EXPECT_TRUE(rig.view->keys().held().empty());
            }
        }
        {
            editortest::Instrument inst;
            RecordingPerformance performance;
            lumo::ui::test::UiHarness ui(ImVec2(1200, 860));
            EditorHooks hooks;
            hooks.performance = &performance;
            auto view = std::make_unique<EditorView>(inst.store, inst.session, inst.synthView, nullptr, hooks);
            view->setKeysShown(true);
            ui.rootFrame(*view);
            // The move gets a frame of its own, so the pointer is already over the key when the
            // button goes down.
            ui.mouseMove(keyPoint(view->lastLayout().keys, 67));
            ui.rootFrame(*view);
            ui.mouseDown();
            ui.rootFrame(*view);
            ASSERT_EQ(performance.notes.size(), 1u);
            EXPECT_TRUE(performance.notes[0].on);
            EXPECT_EQ(performance.notes[0].note, 67u);
            if (close)
                view.reset();
            else
                view->setKeysShown(false);
            // No frame is drawn between the hide or close and this check, so the note-off has to
            // be sent within that call itself.
            ASSERT_EQ(performance.notes.size(), 2u);
            EXPECT_EQ(performance.notes[1].note, 67u);
            EXPECT_FALSE(performance.notes[1].on);
            EXPECT_EQ(performance.notes[1].velocity, 0.0f);
        }
    }
}

TEST(EditorKeysPanel, NothingHeldMeansNothingSentAtClose) {
    editortest::Instrument inst;
    RecordingPerformance performance;
    lumo::ui::test::UiHarness ui(ImVec2(1200, 860));
    EditorHooks hooks;
    hooks.performance = &performance;
    {
        EditorView view(inst.store, inst.session, inst.synthView, nullptr, hooks);
        view.setKeysShown(true);
        ui.rootFrame(view);
        ui.mouseMove(keyPoint(view.lastLayout().keys, 72));
        ui.rootFrame(view);
        ui.mouseDown();
        ui.rootFrame(view);
        ui.mouseUp();
        ui.rootFrame(view);
        // The key is already up, so hiding, showing again and destroying the view at the end of
        // the block must add nothing to the two calls of the click.
        view.setKeysShown(false);
        view.setKeysShown(true);
        ui.rootFrame(view);
    }
    ASSERT_EQ(performance.notes.size(), 2u);
    EXPECT_TRUE(performance.notes[0].on);
    EXPECT_FALSE(performance.notes[1].on);
}

TEST(EditorKeysPanel, TheWheelSetsTheEnginesModWheelAndFollowsItBack) {
    KeysRig rig;
    const Rect keys = rig.keys();
    const ImVec2 bottom{keys.x + 10.0f, keys.y + keys.height - 30.0f};
    editortest::pressAt(rig, bottom);
    for (int i = 1; i <= 4; ++i) {
        rig.ui.mouseMove(ImVec2(bottom.x, bottom.y - 15.0f * static_cast<float>(i)));
        rig.frame();
    }
    editortest::releaseButton(rig);
    render(rig, 2);
    const float raised = rig.engine->snapshot().modSourceValue(10);
    EXPECT_GT(raised, 0.2f);

    // A mod wheel from elsewhere (as from the host) is what the wheel shows.
    rig.engine->setModWheel(0.25f);
    render(rig, 2);
    ModWheelParam wheel(&rig.engine->snapshot(), rig.engine.get());
    // 0.25 lies between 31/127 and 32/127, so a tolerance of one such step accepts a value rounded
    // to either.
    EXPECT_NEAR(wheel.value(), 0.25f, 1.0f / 127.0f);
}

TEST(EditorKeysPanel, TheWheelParameterClampsWhatItSends) {
    RecordingPerformance performance;
    ModWheelParam wheel(nullptr, &performance);
    EXPECT_EQ(wheel.value(), 0.0f);
    EXPECT_EQ(wheel.info().name, "Mod");
    // Values out of range are sent clamped rather than dropped: -0.5 arrives as 0, 3 as 1, and 0.4
    // passes unchanged.
    for (const float v : {-0.5f, 0.4f, 3.0f}) wheel.setValue(v);
    EXPECT_EQ(performance.wheel, (std::vector<float>{0.0f, 0.4f, 1.0f}));
}

} // namespace
} // namespace lumo::editor::keys_panel_test
