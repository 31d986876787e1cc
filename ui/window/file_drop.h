#pragma once
// The context's record of files dragged over the window. The platform's drop
// target feeds it; the root pass ends it every frame. A widget that wants files
// would raise `wanted` in each frame while `dragging` and read `paths` in the
// frame where `dropped` is set; no widget does yet, so the view declines drags.
#include <string>
#include <vector>

#include <imgui.h>

namespace lumo::ui {

struct FileDrop {
    std::vector<std::string> paths; // UTF-8
    ImVec2 position{};              // client pixels
    bool dragging = false;
    bool dropped = false;
    bool accepting = false; // the drop target offers a copy
    bool wanted = false;    // raised by a widget during a frame

    void enter(std::vector<std::string> names, ImVec2 p);
    void over(ImVec2 p);
    void leave();
    void drop(ImVec2 p);
    // At the end of every frame: accept only while a widget wants the files,
    // and forget a finished drop.
    void endFrame();
};

} // namespace lumo::ui
