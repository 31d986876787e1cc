#pragma once
// Headless harness for the UI toolkit: a UiContext with no window and no GPU.
// Tests feed mouse, key and character events through the UI library's IO, run
// frames, and read back what was drawn (quads, text runs and colours) and what
// widgets returned. Texture requests are marked as handled after every frame,
// as a renderer would. Input queued between frames is all seen by the next
// frame; the harness runs one empty frame at construction so that its window
// exists before the first event.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/core/context.h"
#include "ui/core/view.h"

namespace lumo::ui::test {

// An axis-aligned quad of two triangles (a filled rectangle, an image, a glyph).
struct Quad {
    ImVec2 min;
    ImVec2 max;
    ImVec2 uvMin;
    ImVec2 uvMax;
    ImU32 colour = 0; // the UI library's packing, of the first vertex
    ImTextureRef texture;
    ImVec4 clip{};    // the clip rectangle it was drawn under (x0, y0, x1, y1)

    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

// A mark in a draw list: what was drawn after it is what a widget drew.
struct DrawMark {
    int vertex = 0;
    int index = 0;
};

// The toolkit's colour (0xAARRGGBB) of a vertex colour.
std::uint32_t argb(ImU32 imColour);

class UiHarness {
public:
    explicit UiHarness(ImVec2 display = ImVec2(1200, 860), float displayScale = 1.0f);
    explicit UiHarness(const UiResources& resources, ImVec2 display = ImVec2(1200, 860));
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    UiContext& ui() { return *ui_; }
    ImGuiIO& io();

    // Input, delivered with the next frame.
    void mouseMove(ImVec2 p);
    void mouseDown(int button = 0);
    void mouseUp(int button = 0);
    void click(ImVec2 p, int button = 0); // move, press, frame, release, frame
    void wheel(float dy);
    void key(ImGuiKey key, bool down);
    void keyPress(ImGuiKey key); // down, frame, up, frame
    void type(std::string_view utf8);
    void setDisplaySize(ImVec2 size);

    // One frame: NewFrame, a full-size window "##harness" without padding or
    // background, the body, Render, texture requests handled. `dt` seconds pass.
    void frame(const std::function<void(ImDrawList*)>& body, float dt = 1.0f / 60.0f);
    // One frame through the root pass with a view.
    void rootFrame(View& view, bool framed = false, float dt = 1.0f / 60.0f);
    // A frame with nothing in it, to let time pass or input settle.
    void idle(float dt = 1.0f / 60.0f);

    // What the last frame drew into the harness (or root) window.
    const ImDrawList& lastList() const { return lastList_; }
    // Every quad of a draw list after a mark (all of it by default).
    static std::vector<Quad> quads(const ImDrawList& list, DrawMark from = {});
    static DrawMark mark(const ImDrawList* list);
    // Quads that use the font atlas with the given UV rectangle.
    std::vector<Quad> imagesWithUv(ImVec2 uv0, ImVec2 uv1) const;
    // Text drawn in `font` at `size` px after a mark: glyph quads decoded back to
    // characters, in drawing order (characters outside ASCII read as '?').
    struct Glyph {
        char ch = 0;
        Quad quad;
    };
    static std::vector<Glyph> glyphs(const ImDrawList& list, ImFont* font, float size, DrawMark from = {});
    static std::string text(const std::vector<Glyph>& glyphs);

    // The frame's FrameInfo, when it was a root frame.
    const FrameInfo& lastFrame() const { return lastFrame_; }
    double time() const { return time_; }

private:
    void begin(float dt);
    void end(const char* windowName);
    void handleTextures();

    std::unique_ptr<UiContext> ui_;
    ImDrawList lastList_;
    FrameInfo lastFrame_;
    double time_ = 0.0;
};

} // namespace lumo::ui::test
