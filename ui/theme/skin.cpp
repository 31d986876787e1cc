/*
 * Fills two rectangles of a font atlas with the theme's images and later tells drawing code where
 * the background tile lies. loadSkin fixes the pixel format, decodes the tile, reserves both
 * rectangles and writes their pixels, taking the shadow's coverage from drawProceduralSprites. The
 * ids it returns are what skinImageUvs needs: that function reads the tile's id from the UI
 * context and looks the rectangle up again on each call.
 */
#include "ui/theme/skin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <stb_image.h>

#include "ui/core/context.h"

namespace lumo::ui {

namespace {

// The sprite's shape: a square of side 20 (12 to 32) with corners of radius 8.
constexpr float kSpriteCoreLow = 20.0f;
constexpr float kSpriteCoreHigh = 24.0f;
constexpr float kSpriteCorner = 8.0f;
constexpr int kBlurRadius = 9; // taps -9..9, weights exp(-k^2 / 18)

// Frees the decoded pixels on every way out of loadSkin, the throws included. A null pointer is
// fine to free, but a copy of this object would free the same pixels twice.
struct PixelsOwner {
    unsigned char* pixels = nullptr;
    ~PixelsOwner() { stbi_image_free(pixels); }
};

} // namespace

void drawProceduralSprites(std::array<std::uint8_t, kSpriteSize * kSpriteSize>& out) {
    constexpr int n = kSpriteSize;
    std::vector<float> shape(n * n), pass(n * n);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float px = static_cast<float>(x) + 0.5f;
            const float py = static_cast<float>(y) + 0.5f;
            // Distance is measured from the pixel centre to the 20..24 core, so it is zero inside
            // the core and grows outwards.
            const float dx = px - std::clamp(px, kSpriteCoreLow, kSpriteCoreHigh);
            const float dy = py - std::clamp(py, kSpriteCoreLow, kSpriteCoreHigh);
            const float d = std::hypot(dx, dy);
            // Coverage falls from 1 to 0 over one pixel around the outline. Level with the core,
            // the centre at 12.5 has d = 7.5 and gets 1, while the one at 11.5 has d = 8.5 and
            // gets 0.
            shape[y * n + x] = std::clamp(0.5f - (d - kSpriteCorner), 0.0f, 1.0f);
        }
    }
    std::array<float, 2 * kBlurRadius + 1> weights{};
    float sum = 0.0f;
    for (int k = -kBlurRadius; k <= kBlurRadius; ++k) {
        weights[k + kBlurRadius] = std::exp(-static_cast<float>(k * k) / 18.0f);
        sum += weights[k + kBlurRadius];
    }
    // With weights that sum to 1, blurring spreads the coverage without adding to it.
    for (float& w : weights) w /= sum;
    // The Gaussian is separable, so a horizontal pass followed by a vertical one equals the full
    // two-dimensional blur at 19 taps a pixel for each pass.
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            float v = 0.0f;
            for (int k = -kBlurRadius; k <= kBlurRadius; ++k) {
                const int xi = x + k;
                // Taps outside the sprite count as empty. The shape covers pixels 12 to 31, so the
                // blur reaches 3 to 40 and stays within the 44 pixels.
                if (xi >= 0 && xi < n) v += weights[k + kBlurRadius] * shape[y * n + xi];
            }
            pass[y * n + x] = v;
        }
    }
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            float v = 0.0f;
            for (int k = -kBlurRadius; k <= kBlurRadius; ++k) {
                const int yi = y + k;
                if (yi >= 0 && yi < n) v += weights[k + kBlurRadius] * pass[yi * n + x];
            }
            out[y * n + x] = static_cast<std::uint8_t>(std::lroundf(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        }
    }
}

SkinRects loadSkin(ImFontAtlas& atlas, std::span<const unsigned char> png) {
    // Set before the rectangles are added, because the pixels written below are four-byte colours
    // and not plain alpha.
    atlas.TexDesiredFormat = ImTextureFormat_RGBA32;
    atlas.TexPixelsUseColors = true;

    int width = 0, height = 0, channels = 0;
    PixelsOwner decoded;
    if (!png.empty() && png.size() <= static_cast<std::size_t>(INT_MAX))
        decoded.pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
    if (decoded.pixels == nullptr) throw std::runtime_error("lumo-ui: embedded lumo-skin.png failed to decode");

    SkinRects rects;
    // Atlas rectangles store their size in 16 bits. An oversized image skips both calls, so the
    // ids stay -1 and the check below throws.
    if (width + 2 <= 0xFFFF && height + 2 <= 0xFFFF) {
        rects.skin = atlas.AddCustomRect(width + 2, height + 2);
        rects.sprite = atlas.AddCustomRect(kSpriteSize, kSpriteSize);
    }
    // Both positions are looked up after both additions, since adding the second rectangle may
    // move the first.
    ImFontAtlasRect skinRect, spriteRect;
    if (rects.skin == ImFontAtlasRectId_Invalid || rects.sprite == ImFontAtlasRectId_Invalid ||
        !atlas.GetCustomRect(rects.skin, &skinRect) || !atlas.GetCustomRect(rects.sprite, &spriteRect))
        throw std::runtime_error("lumo-ui: no room in the font atlas for the theme images");

    // The border repeats the opposite edge, so bilinear filtering at the tile's
    // edge samples what the next tile starts with.
    ImTextureData& tex = *atlas.TexData;
    if (tex.Format != ImTextureFormat_RGBA32)
        throw std::runtime_error("lumo-ui: no room in the font atlas for the theme images");
    for (int j = -1; j <= height; ++j) {
        for (int i = -1; i <= width; ++i) {
            // Adding width before the modulo keeps the index from going negative: with width 4, i
            // = -1 reads column 3 and i = 4 reads column 0.
            const int sx = (i + width) % width;
            const int sy = (j + height) % height;
            const unsigned char* src = decoded.pixels + (static_cast<std::size_t>(sy) * width + sx) * 4;
            auto* dst = static_cast<unsigned char*>(tex.GetPixelsAt(skinRect.x + 1 + i, skinRect.y + 1 + j));
            std::copy(src, src + 4, dst);
        }
    }

    std::array<std::uint8_t, kSpriteSize * kSpriteSize> coverage{};
    drawProceduralSprites(coverage);
    for (int y = 0; y < kSpriteSize; ++y) {
        for (int x = 0; x < kSpriteSize; ++x) {
            auto* dst = static_cast<unsigned char*>(tex.GetPixelsAt(spriteRect.x + x, spriteRect.y + y));
            // Black with coverage in alpha: a tint changes only how strong the shadow is, never
            // its hue.
            dst[0] = dst[1] = dst[2] = 0;
            dst[3] = coverage[y * kSpriteSize + x];
        }
    }
    return rects;
}

UvPair skinImageUvs() {
    UiContext* ui = context();
    ImFontAtlasRect r;
    if (ui == nullptr || !ImGui::GetIO().Fonts->GetCustomRect(ui->skinRect, &r) || r.w == 0 || r.h == 0) return {};
    // One texel in UV units, used to step inside the border. A rectangle 10 texels wide from 0.1
    // to 0.2 has texels of 0.01 and yields 0.11 to 0.19.
    const ImVec2 texel((r.uv1.x - r.uv0.x) / r.w, (r.uv1.y - r.uv0.y) / r.h);
    return {ImVec2(r.uv0.x + texel.x, r.uv0.y + texel.y), ImVec2(r.uv1.x - texel.x, r.uv1.y - texel.y)};
}

} // namespace lumo::ui
