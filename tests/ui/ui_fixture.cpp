/*
 * Runs ImGui frames with no window or GPU and keeps a copy of what they drew, so that tests can
 * inspect it. Input methods write to the context's IO, and the next frame picks the input up.
 * frame and rootFrame make the context current, then run begin, the drawing and end in that order.
 * end refills lastList_, which holds until the next frame, idle ones included. Read-back works
 * from triangles upwards: quads finds rectangles, glyphs matches their UVs to baked font glyphs,
 * and text joins the characters.
 */
#include "ui_fixture.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <imgui_internal.h>

namespace lumo::ui::test {

// Alpha and green keep their places while red and blue swap, so 0xFFFFA040 becomes 0xFF40A0FF. The
// swap is its own inverse.
std::uint32_t argb(ImU32 c) { return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16); }

namespace {

constexpr ImGuiWindowFlags kHarnessFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

void configure(UiContext& ui, ImVec2 display) {
    ContextGuard guard(ui);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display;
    // What a renderer with texture updates and large meshes declares.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures | ImGuiBackendFlags_RendererHasVtxOffset;
    io.BackendRendererName = "lumo-headless";
    // Every queued event counts in the next frame: a test that wants a press and
    // a release seen apart gives each its own frame.
    io.ConfigInputTrickleEventQueue = false;
}

} // namespace

// The size has to be set before the first idle frame, because NewFrame rejects ImGui's negative
// default DisplaySize. lastList_ takes no shared data, since it just stores copied buffers and is
// not drawn into.
UiHarness::UiHarness(ImVec2 display, float displayScale) : ui_(std::make_unique<UiContext>()), lastList_(nullptr) {
    configure(*ui_, display);
    ui_->setDisplayScale(displayScale);
    idle(); // the harness window exists before any input arrives
}

UiHarness::UiHarness(const UiResources& resources, ImVec2 display)
    : ui_(std::make_unique<UiContext>(resources)), lastList_(nullptr) {
    configure(*ui_, display);
    idle();
}

UiHarness::~UiHarness() {
    // Let the library release its textures as a renderer shutdown would.
    ContextGuard guard(*ui_);
    for (ImTextureData* tex : ImGui::GetPlatformIO().Textures) {
        // A higher count means that another context still uses the texture, so it is left alone
        // here.
        if (tex->RefCount == 1) {
            tex->SetTexID(ImTextureID_Invalid);
            tex->SetStatus(ImTextureStatus_Destroyed);
        }
    }
}

ImGuiIO& UiHarness::io() {
    ContextGuard guard(*ui_);
    return ImGui::GetIO();
}

void UiHarness::mouseMove(ImVec2 p) { io().AddMousePosEvent(p.x, p.y); }
void UiHarness::mouseDown(int button) { io().AddMouseButtonEvent(button, true); }
void UiHarness::mouseUp(int button) { io().AddMouseButtonEvent(button, false); }
void UiHarness::wheel(float dy) { io().AddMouseWheelEvent(0.0f, dy); }
void UiHarness::key(ImGuiKey k, bool down) { io().AddKeyEvent(k, down); }
// The copy supplies the terminating zero that the library expects and a string_view need not have.
void UiHarness::type(std::string_view utf8) { io().AddInputCharactersUTF8(std::string(utf8).c_str()); }
void UiHarness::setDisplaySize(ImVec2 size) { io().DisplaySize = size; }

// Move and press share the first frame and the release gets the second. Both are idle frames, so
// no widget body runs in them; a test whose widget must see the click queues the events and runs
// its own frames.
void UiHarness::click(ImVec2 p, int button) {
    mouseMove(p);
    mouseDown(button);
    idle();
    mouseUp(button);
    idle();
}

void UiHarness::keyPress(ImGuiKey k) {
    key(k, true);
    idle();
    key(k, false);
    idle();
}

void UiHarness::begin(float dt) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = dt > 0.0f ? dt : 1e-6f; // the library needs time to pass
    // The clock adds the dt asked for, not the tiny substitute, so a frame of zero seconds leaves
    // time() unchanged.
    time_ += dt;
    ImGui::NewFrame();
}

void UiHarness::end(const char* windowName) {
    ImGui::Render();
    // Copy the window's list: the library reuses its buffers next frame.
    ImGuiWindow* window = ImGui::FindWindowByName(windowName);
    // Clearing first means that a window which does not exist gives an empty list, not the one of
    // an earlier frame. Popups and child windows have lists of their own, which are not copied
    // here.
    lastList_.CmdBuffer.clear();
    lastList_.IdxBuffer.clear();
    lastList_.VtxBuffer.clear();
    if (window != nullptr && window->DrawList != nullptr) {
        lastList_.CmdBuffer = window->DrawList->CmdBuffer;
        lastList_.IdxBuffer = window->DrawList->IdxBuffer;
        lastList_.VtxBuffer = window->DrawList->VtxBuffer;
    }
    handleTextures();
}

void UiHarness::handleTextures() {
    for (ImTextureData* tex : ImGui::GetPlatformIO().Textures) {
        switch (tex->Status) {
        case ImTextureStatus_WantCreate:
            // No pixels are uploaded; the ID just has to be valid. Adding one keeps a UniqueID of
            // 0 from becoming 0, the default value of ImTextureID_Invalid.
            tex->SetTexID(static_cast<ImTextureID>(tex->UniqueID + 1));
            tex->SetStatus(ImTextureStatus_OK);
            break;
        case ImTextureStatus_WantUpdates: tex->SetStatus(ImTextureStatus_OK); break;
        case ImTextureStatus_WantDestroy:
            tex->SetTexID(ImTextureID_Invalid);
            tex->SetStatus(ImTextureStatus_Destroyed);
            break;
        default: break;
        }
    }
}

void UiHarness::frame(const std::function<void(ImDrawList*)>& body, float dt) {
    ContextGuard guard(*ui_);
    begin(dt);
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(size);
    // Begin reads the padding, so the variable is popped straight after it and the body runs with
    // the normal style.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##harness", nullptr, kHarnessFlags);
    ImGui::PopStyleVar();
    if (body) body(ImGui::GetWindowDrawList());
    ImGui::End();
    end("##harness");
}

void UiHarness::rootFrame(View& view, bool framed, float dt) {
    ContextGuard guard(*ui_);
    begin(dt);
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    lastFrame_ = FrameInfo{};
    // begin has already advanced time_, so dt is taken off again to give the time at which this
    // frame starts.
    lastFrame_.time = time_ - dt;
    lastFrame_.dt = dt;
    lastFrame_.bounds = Rect{0, 0, std::max(size.x, 0.0f), std::max(size.y, 0.0f)};
    lastFrame_.scale = ui_->displayScale;
    drawRoot(view, lastFrame_, framed);
    // The list is looked up by this name, so lastList_ stays empty unless drawRoot opens a window
    // called exactly that.
    end("##lumo.root");
}

void UiHarness::idle(float dt) { frame({}, dt); }

DrawMark UiHarness::mark(const ImDrawList* list) { return {list->VtxBuffer.Size, list->IdxBuffer.Size}; }

// Tests six indices at a time against the library's rectangle pattern. A match moves on by two
// triangles and anything else by one, so a rectangle that follows a lone triangle is still found.
std::vector<Quad> UiHarness::quads(const ImDrawList& list, DrawMark from) {
    std::vector<Quad> out;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.UserCallback != nullptr) continue;
        const unsigned first = cmd.IdxOffset, last = cmd.IdxOffset + cmd.ElemCount;
        unsigned i = first;
        while (i + 6 <= last) {
            // IdxOffset counts from the start of the whole index buffer, as the mark does, so the
            // two compare directly. With a mark at 9, triangles 0, 3 and 6 are passed over and the
            // search starts at 9.
            if (static_cast<int>(i) < from.index) {
                i += 3;
                continue;
            }
            const ImDrawIdx* idx = list.IdxBuffer.Data + i;
            const unsigned b = idx[0];
            // The library writes a rectangle as (b, b+1, b+2) and (b, b+2, b+3).
            if (idx[1] == b + 1 && idx[2] == b + 2 && idx[3] == b && idx[4] == b + 2 && idx[5] == b + 3) {
                // Indices are relative to the command's VtxOffset, which can be non-zero in a
                // large mesh.
                const ImDrawVert* v = list.VtxBuffer.Data + cmd.VtxOffset + b;
                // Axis-aligned whatever the vertex order: two xs, two ys, one
                // vertex at each corner.
                const float x0 = std::min({v[0].pos.x, v[1].pos.x, v[2].pos.x, v[3].pos.x});
                const float x1 = std::max({v[0].pos.x, v[1].pos.x, v[2].pos.x, v[3].pos.x});
                const float y0 = std::min({v[0].pos.y, v[1].pos.y, v[2].pos.y, v[3].pos.y});
                const float y1 = std::max({v[0].pos.y, v[1].pos.y, v[2].pos.y, v[3].pos.y});
                // Exact comparison works because the extremes were picked from these same values.
                // A diamond has no vertex on both an extreme x and an extreme y, so it counts no
                // corners and is rejected.
                int corners = 0;
                const ImDrawVert* lowest = nullptr;
                const ImDrawVert* highest = nullptr;
                for (int k = 0; k < 4; ++k) {
                    const bool onX = v[k].pos.x == x0 || v[k].pos.x == x1;
                    const bool onY = v[k].pos.y == y0 || v[k].pos.y == y1;
                    if (onX && onY) ++corners;
                    if (v[k].pos.x == x0 && v[k].pos.y == y0) lowest = &v[k];
                    if (v[k].pos.x == x1 && v[k].pos.y == y1) highest = &v[k];
                }
                if (corners == 4 && lowest != nullptr && highest != nullptr) {
                    Quad q;
                    q.min = ImVec2(x0, y0);
                    q.max = ImVec2(x1, y1);
                    // uvMin is the UV at the top left corner, not the smaller value, so a mirrored
                    // image has uvMin.x above uvMax.x.
                    q.uvMin = lowest->uv;
                    q.uvMax = highest->uv;
                    q.colour = v[0].col;
                    q.texture = cmd.TexRef;
                    q.clip = cmd.ClipRect;
                    out.push_back(q);
                    i += 6;
                    continue;
                }
            }
            i += 3;
        }
    }
    return out;
}

std::vector<Quad> UiHarness::imagesWithUv(ImVec2 uv0, ImVec2 uv1) const {
    std::vector<Quad> out;
    // The match is exact, so callers must pass the very floats that were drawn.
    for (const Quad& q : quads(lastList_))
        if (q.uvMin.x == uv0.x && q.uvMin.y == uv0.y && q.uvMax.x == uv1.x && q.uvMax.y == uv1.y) out.push_back(q);
    return out;
}

std::vector<UiHarness::Glyph> UiHarness::glyphs(const ImDrawList& list, ImFont* font, float size, DrawMark from) {
    std::vector<Glyph> out;
    // Each size has its own bake with its own UVs, so size must be the one the text was drawn at
    // or nothing matches.
    ImFontBaked* baked = font->GetFontBaked(size);
    for (const Quad& q : quads(list, from)) {
        // Quads whose UVs belong to no visible glyph, such as fills and images, drop out here.
        for (const ImFontGlyph& g : baked->Glyphs) {
            if (g.Visible && g.U0 == q.uvMin.x && g.V0 == q.uvMin.y && g.U1 == q.uvMax.x && g.V1 == q.uvMax.y) {
                out.push_back({g.Codepoint < 128 ? static_cast<char>(g.Codepoint) : '?', q});
                break;
            }
        }
    }
    return out;
}

std::string UiHarness::text(const std::vector<Glyph>& glyphs) {
    std::string s;
    for (const Glyph& g : glyphs) s += g.ch;
    return s;
}

} // namespace lumo::ui::test
