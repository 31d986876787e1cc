#pragma once
// Mouse gestures as a user makes them, with the page drawn after every step
// (the harness's own click runs empty frames between the steps). A rig is
// anything with a harness `ui` and a `frame()` that draws the page once.
//
// What follows a gesture (a pause so that the next press is no double click,
// extra frames for a popup or a drop) differs from page to page and is part
// of what each test exercises: the rigs add it themselves.
#include <initializer_list>

#include <imgui.h>

namespace editortest {

// Moves to p and presses `button`, a frame after each.
template <typename Rig>
void pressAt(Rig& rig, ImVec2 p, int button = 0) {
    rig.ui.mouseMove(p);
    rig.frame();
    rig.ui.mouseDown(button);
    rig.frame();
}

// Lets go of `button` where the mouse is, and draws a frame.
template <typename Rig>
void releaseButton(Rig& rig, int button = 0) {
    rig.ui.mouseUp(button);
    rig.frame();
}

// Moves to p, presses and releases `button`: a frame after each step.
template <typename Rig>
void pressRelease(Rig& rig, ImVec2 p, int button = 0) {
    pressAt(rig, p, button);
    releaseButton(rig, button);
}

// Moves from `from` to `to` in `steps` equal steps, a frame after each.
template <typename Rig>
void moveInSteps(Rig& rig, ImVec2 from, ImVec2 to, int steps) {
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        rig.ui.mouseMove(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
        rig.frame();
    }
}

// Presses at `from`, moves to `to` in `steps` equal steps and lets go there.
template <typename Rig>
void dragInSteps(Rig& rig, ImVec2 from, ImVec2 to, int steps) {
    pressAt(rig, from);
    moveInSteps(rig, from, to, steps);
    releaseButton(rig);
}

// Presses at `from`, moves through each point of `path` (a frame at each)
// and lets go at the last: a drag and drop.
template <typename Rig>
void dragThrough(Rig& rig, ImVec2 from, std::initializer_list<ImVec2> path) {
    pressAt(rig, from);
    for (const ImVec2 p : path) {
        rig.ui.mouseMove(p);
        rig.frame();
    }
    releaseButton(rig);
}

// A left click at p, the page drawn at every step, then a pause and a frame
// so that the next press is no double click.
template <typename Rig>
void clickAt(Rig& rig, ImVec2 p) {
    pressRelease(rig, p);
    rig.ui.idle(1.0f);
    rig.frame();
}

} // namespace editortest
