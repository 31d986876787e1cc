/*
 * Turns a text kind into a font, a pixel size and a tracking at the current scale, then measures,
 * shortens or draws text with them. The kind-based functions resolve the kind first, upper-case
 * the text where the style asks for it, and hand over to textWidth and drawTrackedText, which know
 * only a font and a size. Those two step through tracked text with the same advances, so a
 * measured width matches what is drawn.
 */
#include "ui/text/text.h"

#include <algorithm>
#include <cfloat>
#include <string>

#include "ui/core/colour.h"
#include "ui/core/context.h"

namespace lumo::ui {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6"; // U+2026

// Only the bytes a to z change, so multi-byte characters pass through intact and the length stays
// the same. drawLabel relies on that when it applies a byte count from fitText to its own
// upper-cased copy.
std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Below 1 px the font is measured at 1 px and scaled down, so no glyphs are
// baked at a size that cannot show.
float charWidth(FontRef f, std::string_view ch) {
    const float px = std::max(1.0f, f.size);
    return f.font->CalcTextSizeA(px, FLT_MAX, 0.0f, ch.data(), ch.data() + ch.size()).x * (f.size / px);
}

// The kind's font, pixel size and tracking at the current scale.
struct Resolved {
    FontRef font;
    float tracking = 0.0f;
    bool upperCase = false;
};

Resolved resolve(TextKind kind) {
    const TextStyle style = textStyle(kind);
    const float s = scale();
    // At scale 2, kind 3 becomes 28 px with 2.2 px of tracking.
    return {{font(style.fontIndex), s * style.size}, s * style.tracking, style.upperCase};
}

} // namespace

TextStyle textStyle(TextKind kind) {
    switch (kind) {
    case 0: return {10.0f, kInterRegular, 0.0f, false};
    case 1: return {11.0f, kInterRegular, 0.0f, false};
    case 2: return {12.0f, kInterRegular, 0.0f, false};
    case 3: return {14.0f, kInterBold, 1.1f, true};
    case 4: return {22.0f, kInterRegular, 0.0f, false};
    case 5:
    case 6: return {12.0f, kJetBrainsMono, 0.0f, false};
    case 7: return {12.0f, kJetBrainsMonoBold, 0.0f, false};
    case 8: return {20.0f, kJetBrainsMonoBold, 0.0f, false};
    default: return {12.0f, kInterRegular, 0.0f, false};
    }
}

FontScope::FontScope(TextKind kind) {
    const TextStyle style = textStyle(kind);
    const UiContext* ui = context();
    // The floor of 1 px is meant for final pixels, hence it comes before the division: 12 px at
    // scale 1.5 and display scale 1.5 is pushed as 12 and shown at 18.
    const float display = ui != nullptr ? ui->displayScale : 1.0f;
    // The UI library multiplies by the style's FontScaleDpi, the display scale.
    ImGui::PushFont(font(style.fontIndex), std::max(1.0f, scale() * style.size) / display);
}

FontScope::~FontScope() { ImGui::PopFont(); }

int utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    // A bad byte counts as one character, so the loops that step by this length still move on.
    return 1;
}

void drawTrackedText(ImDrawList* list, FontRef f, ImVec2 p, std::string_view text, float tracking, ImU32 colour) {
    // Written as a negation so that a NaN size is turned away too.
    if (text.empty() || f.font == nullptr || !(f.size >= 1.0f)) return;
    if (tracking == 0.0f) {
        list->AddText(f.font, f.size, p, colour, text.data(), text.data() + text.size());
        return;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        // A character cut off at the end of the text claims more bytes than are left; the minimum
        // keeps the view inside the text.
        const std::size_t n =
            std::min<std::size_t>(utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
        const std::string_view ch = text.substr(i, n);
        list->AddText(f.font, f.size, p, colour, ch.data(), ch.data() + ch.size());
        p.x += charWidth(f, ch) + tracking;
        i += n;
    }
}

float textWidth(FontRef f, std::string_view text, float tracking) {
    if (text.empty() || f.font == nullptr) return 0.0f;
    if (tracking == 0.0f) {
        const float px = std::max(1.0f, f.size);
        return f.font->CalcTextSizeA(px, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x * (f.size / px);
    }
    float width = 0.0f;
    int count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n =
            std::min<std::size_t>(utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
        width += charWidth(f, text.substr(i, n));
        ++count;
        i += n;
    }
    // Tracking falls only between characters: three of 10 px with a tracking of 2 make 34. The
    // text is not empty here, so count is at least 1.
    return width + static_cast<float>(count - 1) * tracking;
}

ImVec2 measureText(std::string_view text, TextKind kind) {
    const Resolved r = resolve(kind);
    if (r.upperCase) return {textWidth(r.font, upperAscii(text), r.tracking), r.font.size};
    return {textWidth(r.font, text, r.tracking), r.font.size};
}

TextFit fitText(std::string_view text, TextKind kind, float maxWidth) {
    const Resolved r = resolve(kind);
    std::string upper;
    if (r.upperCase) {
        upper = upperAscii(text);
        // The view now points into upper, which is why that string is declared outside this block.
        text = upper;
    }
    if (textWidth(r.font, text, r.tracking) <= maxWidth + 0.5f) return {text.size(), false};
    // Room left for the prefix once the ellipsis and the tracking before it are taken off. It can
    // be negative; then no character fits and a label shows the ellipsis alone.
    const float limit = maxWidth - textWidth(r.font, kEllipsis, 0.0f) - r.tracking;
    std::size_t fitted = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n =
            std::min<std::size_t>(utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
        if (!(textWidth(r.font, text.substr(0, i + n), r.tracking) <= limit)) break;
        i += n;
        fitted = i;
    }
    return {fitted, true};
}

void drawLabel(ImDrawList* list, const Rect& rect, std::string_view text, TextKind kind, std::uint32_t colour,
               Align align) {
    if (text.empty()) return;
    const Resolved r = resolve(kind);
    std::string shown = r.upperCase ? upperAscii(text) : std::string(text);
    const TextFit fit = fitText(text, kind, rect.width);
    shown.resize(fit.bytes);
    if (fit.cut) shown += kEllipsis;
    // Measured again with the ellipsis, so that alignment counts it.
    const float w = textWidth(r.font, shown, r.tracking);
    float x = rect.x;
    if (align == 1) x = rect.x + (rect.width - w) / 2.0f;
    else if (align == 2) x = rect.x + rect.width - w;
    const float y = rect.y + (rect.height - r.font.size) / 2.0f;
    drawTrackedText(list, r.font, ImVec2(x, y), shown, r.tracking, toImColour(colour));
}

void drawText(ImDrawList* list, ImVec2 p, std::string_view text, TextKind kind, std::uint32_t colour) {
    if (text.empty()) return;
    const Resolved r = resolve(kind);
    if (r.upperCase) drawTrackedText(list, r.font, p, upperAscii(text), r.tracking, toImColour(colour));
    else drawTrackedText(list, r.font, p, text, r.tracking, toImColour(colour));
}

} // namespace lumo::ui
