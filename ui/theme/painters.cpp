/*
 * Paints backgrounds, glow, shadows and gradients into the caller's draw list. Tiles and shadow
 * are images from the font atlas, while glow and gradient write their own triangles, sampling the
 * atlas's white pixel so that only vertex colours show. Frame band and glow share one band width,
 * so the glow starts where the band ends. drawShadow takes its sprite from the current context and
 * draws nothing without one; drawFrameGlow falls back to plain blending.
 */
#include "ui/theme/painters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/theme/palette.h"
#include "ui/theme/skin.h"

namespace lumo::ui {

namespace {

constexpr float kBandWidth = 5.0f;       // frame band, logical px
constexpr float kGlowDepth = 40.0f;      // deepest glow, logical px
constexpr int kGlowRings = 29;
constexpr float kShadowGrow = 12.0f;     // logical px around the shadowed rectangle
constexpr float kShadowCorner = 20.0f;   // logical px, and texels in from the sprite's edges

// Half the shorter side is the limit, so opposite bands meet but do not cross: bounds 6 px wide
// get 3 px at scale 1, not 5.
float bandWidth(const Rect& b) { return std::min(std::min(b.width, b.height) / 2.0f, kBandWidth * scale()); }

} // namespace

void drawBackground(ImDrawList* list, const Rect& b) {
    list->AddRectFilled(b.min(), b.max(), toImColour(palette(Col::Background)));
    if (!b.hasArea() || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
    const float t = static_cast<float>(kSkinTile) * scale();
    // Below a pixel the tiles would be invisible and countless.
    if (!(t >= 1.0f)) return;

    list->PushClipRect(b.min(), b.max(), true);
    const ImVec4 clip = list->_ClipRectStack.back();
    // Only the tiles that the clip rectangle lets through; their grid still
    // starts at the bounds' corner.
    const float firstCol = std::max(0.0f, std::floor((clip.x - b.x) / t));
    // With 76 px tiles and a clip edge 200 px below the bounds' top, the first row is 2: its tile
    // starts at 152 px and covers the edge.
    const float firstRow = std::max(0.0f, std::floor((clip.y - b.y) / t));
    const float right = std::min(b.x + b.width, clip.z);
    const float bottom = std::min(b.y + b.height, clip.w);
    const UvPair uv = skinImageUvs();
    const ImTextureRef atlas = ImGui::GetIO().Fonts->TexRef;
    for (float row = firstRow;; row += 1.0f) {
        const float y = b.y + row * t;
        if (!(y < bottom)) break;
        for (float col = firstCol;; col += 1.0f) {
            const float x = b.x + col * t;
            if (!(x < right)) break;
            list->AddImage(atlas, ImVec2(x, y), ImVec2(x + t, y + t), uv.uv0, uv.uv1, IM_COL32_WHITE);
        }
    }
    list->PopClipRect();
}

void drawBackgroundOverlay(ImDrawList* list, const Rect& b) {
    if (!b.hasArea()) return;
    const float m = bandWidth(b);
    const Rect inner = b.inset(m);
    const ImU32 black = toImColour(palette(Col::FrameBand));
    const float bottomY = inner.y + inner.height;
    const float rightX = inner.x + inner.width;
    list->AddRectFilled(ImVec2(b.x, b.y), ImVec2(b.x + b.width, inner.y), black);
    list->AddRectFilled(ImVec2(b.x, bottomY), ImVec2(b.x + b.width, bottomY + m), black);
    list->AddRectFilled(ImVec2(b.x, inner.y), ImVec2(inner.x, bottomY), black);
    list->AddRectFilled(ImVec2(rightX, inner.y), ImVec2(rightX + m, bottomY), black);
}

void drawFrameGlow(ImDrawList* list, const Rect& b) {
    if (!b.hasArea()) return;
    const float m = bandWidth(b);
    const Rect inner = b.inset(m);
    const float g = std::min(std::min(inner.width, inner.height) * 0.45f, kGlowDepth * scale());
    const UiContext* ui = context();
    const bool additive = ui != nullptr && ui->additiveBlend != nullptr;
    if (additive) list->AddCallback(ui->additiveBlend, nullptr);
    // Additive light needs less strength to read the same.
    const float k = additive ? 0.2f : 0.24f;

    // The reservation must match what is written: 8 triangles for each of 28 bands make 672
    // indices, and 29 rings of 4 corners make 116 vertices.
    list->PrimReserve(8 * 3 * (kGlowRings - 1), 4 * kGlowRings);
    const ImVec2 white = ImGui::GetFontTexUvWhitePixel();
    // Read after PrimReserve, which may start a new vertex range and reset this index, and before
    // the first vertex moves it on.
    const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    for (int i = 0; i < kGlowRings; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(kGlowRings - 1);
        const Rect ring = inner.inset(t * g);
        const float x0 = ring.x, y0 = ring.y;
        const float x1 = ring.x + ring.width, y1 = ring.y + ring.height;
        // A smooth fall with flat ends: plain blending gives 0.24 at the band, 0.12 halfway and 0
        // at the innermost ring.
        const float a = (1.0f - (3.0f - 2.0f * t) * t * t) * k;
        const ImU32 col = toImColour(palette(Col::FrameGlow, alphaByte(a)));
        list->PrimWriteVtx(ImVec2(x0, y0), white, col);
        list->PrimWriteVtx(ImVec2(x1, y0), white, col);
        list->PrimWriteVtx(ImVec2(x1, y1), white, col);
        list->PrimWriteVtx(ImVec2(x0, y1), white, col);
    }
    // Corners 0 to 3 belong to the outer ring and 4 to 7 to the next one in, both clockwise from
    // the top left. A side takes two triangles, the top one 0 1 5 and 0 5 4.
    static constexpr std::array<int, 24> kBand = {0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5,
                                                  2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
    for (int ring = 0; ring + 1 < kGlowRings; ++ring)
        for (int idx : kBand) list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 4 * ring + idx));
    // Without the reset, whatever is added to the list later would be blended additively too.
    if (additive) list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

void drawShadow(ImDrawList* list, const Rect& r, float opacity, float offsetY) {
    const UiContext* ui = context();
    ImFontAtlasRect sprite;
    if (ui == nullptr || !ImGui::GetIO().Fonts->GetCustomRect(ui->spriteRect, &sprite)) return;
    const float s = scale();
    const float left = r.x - kShadowGrow * s;
    const float top = r.y - kShadowGrow * s + offsetY * s;
    const float w = std::max(r.width + 2.0f * kShadowGrow * s, 0.0f);
    const float h = std::max(r.height + 2.0f * kShadowGrow * s, 0.0f);
    // Small shapes get smaller corners so that the cuts do not cross: a shadow 30 px square at
    // scale 1 gets 15 instead of 20, and the loop below skips its empty middle cells.
    const float c = std::min(std::min(w, h) / 2.0f, kShadowCorner * s);
    // Nine cells: the corners keep their shape, the edges stretch along one axis and the centre
    // along both.
    const std::array<float, 4> xs = {left, left + c, left + w - c, left + w};
    const std::array<float, 4> ys = {top, top + c, top + h - c, top + h};
    const float du = (sprite.uv1.x - sprite.uv0.x) * kShadowCorner / static_cast<float>(kSpriteSize);
    const float dv = (sprite.uv1.y - sprite.uv0.y) * kShadowCorner / static_cast<float>(kSpriteSize);
    const std::array<float, 4> us = {sprite.uv0.x, sprite.uv0.x + du, sprite.uv1.x - du, sprite.uv1.x};
    const std::array<float, 4> vs = {sprite.uv0.y, sprite.uv0.y + dv, sprite.uv1.y - dv, sprite.uv1.y};
    const ImU32 tint = toImColour(palette(Col::White, alphaByte(opacity)));
    const ImTextureRef atlas = ImGui::GetIO().Fonts->TexRef;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (!(xs[col + 1] - xs[col] > 0.0f) || !(ys[row + 1] - ys[row] > 0.0f)) continue;
            list->AddImage(atlas, ImVec2(xs[col], ys[row]), ImVec2(xs[col + 1], ys[row + 1]), ImVec2(us[col], vs[row]),
                           ImVec2(us[col + 1], vs[row + 1]), tint);
        }
    }
}

void drawGradientShape(ImDrawList* list, const Rect& r, float radius, const ColourStop* stops, std::int32_t n) {
    if (!r.hasArea() || n < 1 || stops == nullptr) return;
    const float rr = std::clamp(std::isfinite(radius) ? radius : 0.0f, 0.0f, std::min(r.width, r.height) / 2.0f);
    // One step per 1.5 px of radius, at least 4: a radius of 12 gives 8.
    int q = static_cast<int>(std::trunc(rr / 1.5f));
    if (q < 5) q = 4;
    // A radius is never more than half the shape, so q stays proportionate to
    // its size; the cap keeps absurd sizes bounded.
    q = std::min(q, 4096);

    // Heights at which the outline or the gradient bends. The renderer interpolates straight
    // between rows, so the curve needs its steps and a stop needs a row of its own.
    std::vector<float> rows;
    rows.reserve(2 * (q + 1) + static_cast<std::size_t>(n));
    for (int k = 0; k <= q; ++k) {
        rows.push_back(r.y + static_cast<float>(k) * rr / static_cast<float>(q));
        rows.push_back(r.y + r.height - static_cast<float>(k) * rr / static_cast<float>(q));
    }
    for (std::int32_t i = 0; i < n; ++i) {
        // A NaN here would break the ordering that std::sort needs.
        const float p = std::isfinite(stops[i].position) ? std::clamp(stops[i].position, 0.0f, 1.0f) : 0.0f;
        rows.push_back(r.y + p * r.height);
    }
    std::sort(rows.begin(), rows.end());
    std::vector<float> kept;
    kept.reserve(rows.size());
    // Rows nearer than 0.01 px merge: with radius 0 the five equal corner rows at the top become
    // one.
    for (float y : rows)
        if (kept.empty() || y - kept.back() >= 0.01f) kept.push_back(y);
    const auto m = static_cast<int>(kept.size());
    if (m < 2) return;

    list->PrimReserve(6 * (m - 1), 2 * m);
    const ImVec2 white = ImGui::GetFontTexUvWhitePixel();
    const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    for (float y : kept) {
        const float e = std::min(y - r.y, r.y + r.height - y);
        // Where the corner circle is at this height: with radius 10, a row 4 px from the edge
        // moves in by 10 - sqrt(100 - 36) = 2 px, and one on the edge by 10.
        const float inset = e >= rr ? 0.0f : rr - std::sqrt(std::max(rr * rr - (rr - e) * (rr - e), 0.0f));
        const float t = (y - r.y) / r.height;
        // Holds for rows past the last stop. The search takes the first stop at or after t, so
        // stops must come in ascending order; between stops at 0.2 and 0.6, a row at 0.3 gets f =
        // 0.25.
        std::uint32_t colour = stops[n - 1].colour;
        if (t <= stops[0].position) {
            colour = stops[0].colour;
        } else {
            for (std::int32_t i = 1; i < n; ++i) {
                if (stops[i].position >= t) {
                    const float span = stops[i].position - stops[i - 1].position;
                    const float f = span > 0.0f ? (t - stops[i - 1].position) / span : 1.0f;
                    colour = mixColour(stops[i - 1].colour, stops[i].colour, f);
                    break;
                }
            }
        }
        const ImU32 col = toImColour(colour);
        list->PrimWriteVtx(ImVec2(r.x + inset, y), white, col);
        list->PrimWriteVtx(ImVec2(r.x + r.width - inset, y), white, col);
    }
    // Row k owns vertices 2k (left) and 2k + 1 (right), so b to b + 3 are the corners of the strip
    // down to the next row.
    for (int k = 0; k + 1 < m; ++k) {
        const auto b = static_cast<ImDrawIdx>(base + 2 * k);
        list->PrimWriteIdx(b);
        list->PrimWriteIdx(static_cast<ImDrawIdx>(b + 1));
        list->PrimWriteIdx(static_cast<ImDrawIdx>(b + 3));
        list->PrimWriteIdx(b);
        list->PrimWriteIdx(static_cast<ImDrawIdx>(b + 3));
        list->PrimWriteIdx(static_cast<ImDrawIdx>(b + 2));
    }
}

} // namespace lumo::ui
