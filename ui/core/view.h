#pragma once
// What a window draws each frame: the view interface, the per-frame record and
// the root pass that surrounds the view with the window's background.
#include <cstdint>

#include "ui/core/rect.h"

namespace lumo::ui {

class UiContext;

// The window that hosts a view when it runs in a frame window of its own. The
// embedded plug-in window passes none; views treat null as no such services.
// Nothing in this system implements it; the slot order is fixed.
class WindowHost {
public:
    virtual void startMove() = 0; // not called by this system
    virtual void minimise() = 0;
    virtual void toggleMaximise() = 0;
    virtual void toggleFullscreen() = 0; // not called by this system
    virtual void close() = 0;
    virtual bool isMaximised() const = 0;
    virtual bool isFullscreen() const = 0;
    virtual void setUiSize(float factor) = 0;

protected:
    ~WindowHost() = default; // never deleted through this interface
};

struct FrameInfo {
    double time = 0.0;  // seconds since the first frame
    float dt = 0.0f;    // seconds since the previous frame; 0 on the first
    Rect bounds;        // (0, 0, display width, display height)
    Rect content;       // bounds inset by the root margin
    float scale = 1.0f; // the display scale, not the scale-stack product
    WindowHost* host = nullptr;
};

class View {
public:
    virtual ~View() = default;
    // Draws one frame into the current UI-library window.
    virtual void draw(const FrameInfo& frame) = 0;
};

struct ViewOptions {
    bool framed = false; // frame glow and band around the view, wider margin
    std::int32_t fps = 60;
};

// The root margin around the content, in pixels at the current scale.
float rootMargin(bool framed);

// The root pass of a frame, inside ImGui::NewFrame .. ImGui::Render with the
// window's context current: clears the layout scale stack, opens the full-size
// root window, paints the background (and the frame glow and band when framed)
// and draws the view. Fills `frame.content`.
void drawRoot(View& view, FrameInfo& frame, bool framed);

} // namespace lumo::ui
