#pragma once
// Typography: the text kinds 0 to 8 and the functions that measure, fit and
// draw text in them. Texts are UTF-8 views, not necessarily zero-terminated.
// Colours of the kind-based functions are 0xAARRGGBB; lengths follow scale().
#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "ui/core/rect.h"

namespace lumo::ui {

using TextKind = std::uint32_t;

struct TextStyle {
    float size = 12.0f;         // logical px
    std::uint32_t fontIndex = 0;
    float tracking = 0.0f;      // logical px added after each glyph
    bool upperCase = false;
};

// Label alignment: 0 left, 1 centre, 2 right; any other value aligns left.
using Align = std::uint32_t;

// A font at a size in pixels: what the low-level text functions take.
struct FontRef {
    ImFont* font = nullptr;
    float size = 0.0f;
};

struct TextFit {
    std::uint64_t bytes = 0; // leading bytes of the text that fit
    bool cut = false;        // the text was shortened
};

TextStyle textStyle(TextKind kind);

// Pushes the kind's font at max(1, scale() x size) pixels for its lifetime.
class FontScope {
public:
    explicit FontScope(TextKind kind);
    ~FontScope();
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
};

// Byte length of the UTF-8 character that starts with `lead` (1 for stray
// continuation bytes and invalid leads).
int utf8Length(unsigned char lead);

// Text fitted into a rectangle (cut with "…"), centred vertically.
void drawLabel(ImDrawList* list, const Rect& r, std::string_view text, TextKind kind, std::uint32_t colour, Align align);
// Text at a point, upper-cased and tracked as the kind says; not fitted.
void drawText(ImDrawList* list, ImVec2 p, std::string_view text, TextKind kind, std::uint32_t colour);
TextFit fitText(std::string_view text, TextKind kind, float maxWidth);
ImVec2 measureText(std::string_view text, TextKind kind);
float textWidth(FontRef font, std::string_view text, float tracking);
// `colour` is in the UI library's packing.
void drawTrackedText(ImDrawList* list, FontRef font, ImVec2 p, std::string_view text, float tracking, ImU32 colour);

} // namespace lumo::ui
