#pragma once
// The editor's simple mode: the Sound and Motion pages over the two simple
// models (the sound's timbre, character, sound map and effects; the lanes of
// what moves over a note), and a strip with "Reset all". Each frame it also
// keeps the preset session's simple-mode block in step with the sound model,
// so a preset saved from the simple mode carries its choices, and takes the
// block of every preset the session puts in place. Main thread.
//
// The models write their values through one held set of gestures: a row's
// gesture opens when a drag (or click) of a simple control first changes it
// and every open one ends with the first frame the mouse is up, so the host
// sees one gesture per row a drag changes.
#include <cstdint>
#include <limits>

#include "editor/simple/simple_motion_page.h"
#include "editor/simple/simple_sound_page.h"
#include "plugin/core/simple/movement_lanes.h"
#include "plugin/core/simple/simple_sound.h"
#include "ui/core/rect.h"

namespace lumo::instrument {
class PresetSession;
}

namespace lumo::editor {

struct EditorContext;

// Heights of the strip under the simple pages and of the gap above it, in units.
inline constexpr float kSimpleStripHeight = 30.0f;
inline constexpr float kSimpleStripGap = 10.0f;

class SimpleView {
public:
    SimpleView(EditorContext* context, lumo::instrument::PresetSession* session);

    // Before anything is drawn, in every frame of the simple mode.
    void refresh();
    // The page (0 Sound, any other Motion) and the strip below it.
    void draw(const lumo::ui::Rect& area, std::int32_t page);
    // At the end of every frame, in either mode: with the mouse up, the
    // gestures the models' writes opened end.
    void endFrame(bool mouseDown);
    const lumo::instrument::HeldGestures& gestures() const { return gestures_; }

    lumo::instrument::SimpleSound& sound() { return sound_; }
    lumo::instrument::MovementLanes& lanes() { return lanes_; }
    SimpleSoundPage& soundPage() { return soundPage_; }
    // Where the last draw put the page (zero height when the area is too low).
    const lumo::ui::Rect& lastBody() const { return body_; }

private:
    EditorContext* context_;
    lumo::instrument::PresetSession* session_;
    // Before the models, which write through it, and after them at the end,
    // when it ends what is still open.
    lumo::instrument::HeldGestures gestures_;
    lumo::instrument::SimpleSound sound_;
    lumo::instrument::MovementLanes lanes_;
    SimpleSoundPage soundPage_;
    SimpleMotionPage motionPage_;
    // The session's load counter when its block was last taken; never equal at first.
    std::uint64_t seenLoadCounter_ = std::numeric_limits<std::uint64_t>::max();
    lumo::ui::Rect body_;
};

} // namespace lumo::editor
