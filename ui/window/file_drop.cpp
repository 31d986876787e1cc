/*
 * Tracks a drag over the window until it leaves or drops.
 */
#include "ui/window/file_drop.h"

#include <utility>

namespace lumo::ui {

void FileDrop::enter(std::vector<std::string> names, ImVec2 p) {
    paths = std::move(names);
    position = p;
    dragging = true;
}

void FileDrop::over(ImVec2 p) { position = p; }

void FileDrop::leave() {
    paths.clear();
    dragging = false;
    dropped = false;
    accepting = false;
}

void FileDrop::drop(ImVec2 p) {
    position = p;
    // The paths stay until endFrame, so a frame can still read them.
    dropped = true;
}

void FileDrop::endFrame() {
    // Widgets must raise wanted again each frame, as it is cleared here.
    accepting = dragging && wanted;
    wanted = false;
    if (dropped) {
        paths.clear();
        dragging = false;
        dropped = false;
        accepting = false;
    }
}

} // namespace lumo::ui
