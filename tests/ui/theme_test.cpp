/*
 * Holds the theme to exact colours, texels and geometry: the style table, colour mixing and
 * contrast, the skin and shadow sprites in the font atlas, the background and panel painters, and
 * decoded pictures. Painters run inside a harness frame and are judged by the quads or raw
 * vertices left in the last draw list, while tests of pure colour functions need no frame. Code
 * that reads the style or the atlas outside a frame first holds a ContextGuard, because those live
 * in the harness's own library context. Atlas rectangles are looked up by id when they are needed,
 * since the atlas can grow and move them.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <stb_image.h>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/theme/contrast.h"
#include "ui/theme/embedded.h"
#include "ui/theme/painters.h"
#include "ui/theme/palette.h"
#include "ui/theme/pictures.h"
#include "ui/theme/skin.h"
#include "ui/theme/theme.h"
#include "ui_fixture.h"

namespace lumo::ui::theme_test {
namespace {

using test::argb;
using test::Quad;
using test::UiHarness;

// Reads the style of the current library context, so the caller must hold a ContextGuard. The
// result is turned into the 0xAARRGGBB order that the palette uses, which lets the two be compared
// directly.
std::uint32_t styleColour(ImGuiCol role) { return argb(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[role])); }

TEST(UiTheme, ShadesNoPictureShowsAndTimingReachTheStyle) {
    UiHarness h;
    ContextGuard guard(h.ui());
    // Hover and press shades and the translucent roles show in no picture, so
    // their values are held here. The mixed ones are given mixed: the mix must
    // land on them.
    const struct {
        ImGuiCol role;
        std::uint32_t colour;
    } cases[] = {
        {ImGuiCol_PopupBg, 0xF21F2A15},
        {ImGuiCol_TableBorderLight, 0x802A3520},
        {ImGuiCol_FrameBgHovered, 0xFF2D3927},
        {ImGuiCol_FrameBgActive, 0xFF364130},
        {ImGuiCol_SliderGrabActive, 0xFFA4D165},
        {ImGuiCol_TabHovered, 0xFF2F4121},
        {ImGuiCol_TextSelectedBg, 0x995A8A1A},
        {ImGuiCol_ModalWindowDimBg, 0x99000000},
    };
    for (const auto& c : cases) EXPECT_EQ(styleColour(c.role), c.colour) << ImGui::GetStyleColorName(c.role);
    // The widgets' lighter accent is the style's pressed grab: both follow the accent.
    EXPECT_EQ(palette(Col::AccentLight), styleColour(ImGuiCol_SliderGrabActive));
    // A role the theme leaves alone keeps the library's dark default.
    ImGuiStyle defaults;
    // The dark defaults are written into a separate style, so the live one stays as the theme left
    // it.
    ImGui::StyleColorsDark(&defaults);
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_PlotLinesHovered].x, defaults.Colors[ImGuiCol_PlotLinesHovered].x);
    EXPECT_EQ(static_cast<int>(ImGui::GetStyle().HoverFlagsForTooltipMouse), 0x12400);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().HoverDelayNormal, 0.6f);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().HoverStationaryDelay, 0.1f);
}

// Each channel, alpha included, is mixed on its own, then has 0.5 added and is truncated. For 0x20
// towards 0xFF at 0.06 that is 32 + 13.38 + 0.5 = 45.88, giving 0x2D. The 0.06 and 0.20 rows land
// on the hover and pressed shades that the style test expects.
TEST(UiColour, MixAndConversion) {
    const struct {
        std::uint32_t from, to;
        float t;
        std::uint32_t mixed;
    } cases[] = {
        {0x00000000, 0xFFFFFFFF, 0.5f, 0x80808080},  // 127.5 + 0.5 truncates to 128
        {0x00000000, 0xFFFFFFFF, -3.0f, 0x00000000}, // t limited to 0..1
        {0x00000000, 0xFFFFFFFF, 7.0f, 0xFFFFFFFF},
        {0xFF202C19, 0xFFFFFFFF, 0.06f, 0xFF2D3927},
        {0xFF8DC63F, 0xFFFFFFFF, 0.20f, 0xFFA4D165},
        {0x10203040, 0x10203040, 0.3f, 0x10203040},
    };
    for (const auto& c : cases) EXPECT_EQ(mixColour(c.from, c.to, c.t), c.mixed) << c.t;
    // A NaN passes through an ordinary clamp, because every comparison with it is false, and
    // converting it to an integer is undefined. It has to count as 0 and give the first colour
    // back.
    EXPECT_EQ(mixColour(0x00000000, 0xFFFFFFFF, std::nanf("")), 0x00000000u);
    // The conversion swaps red and blue and leaves alpha and green in place. That makes it its own
    // inverse, as the next check shows.
    EXPECT_EQ(toImColour(0xAA112233), 0xAA332211u);
    EXPECT_EQ(toImColour(toImColour(0x12345678)), 0x12345678u);
}

// The ratio does not depend on which colour comes first. It runs from 1 for two equal colours up
// to 21 for black and white, as the first three rows show.
TEST(UiContrast, RatiosOfKnownPairs) {
    const struct {
        std::uint32_t a, b;
        float ratio;
    } cases[] = {{0xFFFFFFFF, 0xFF000000, 21.0f}, {0xFF000000, 0xFFFFFFFF, 21.0f}, {0xFF8A8870, 0xFF8A8870, 1.0f},
                 // 0x777777 is the grey that just passes 4.5:1 on white.
                 {0xFF777777, 0xFFFFFFFF, 4.48f}};
    for (const auto& c : cases) EXPECT_NEAR(contrastRatio(c.a, c.b), c.ratio, 0.01f) << std::hex << c.a;
    // An alpha of 0x80 is 128/255, so white over black gives 128 in each channel. The result is
    // opaque; an alpha of zero leaves the ground as it was.
    EXPECT_EQ(blendOver(0x80FFFFFF, 0xFF000000), 0xFF808080u);
    EXPECT_EQ(blendOver(0x00FFFFFF, 0xFF102030), 0xFF102030u);
}

// A switched-off section dims what it holds, but its text stays readable at a
// glance: every role text is drawn in keeps at least 3:1 against the panel
// (its lightest tone, the top), and still reads dimmer than when on, so that
// off shows.
TEST(UiContrast, SwitchedOffTextKeepsThreeToOneAgainstThePanel) {
    const std::uint32_t ground = offTextGround();
    // The panel's top is lighter than the well and the page under the panels.
    EXPECT_GT(relativeLuminance(ground), relativeLuminance(blendOver(palette(Col::Well), palette(Col::Background))));
    for (const Col role : {Col::Text, Col::TextDim, Col::TextHovered, Col::Accent, Col::AccentLight, Col::Warning,
                           Col::Alert, Col::GridLabel, Col::SecondCurve}) {
        const std::uint32_t on = palette(role);
        SCOPED_TRACE(static_cast<int>(role));
        // Contrast is defined between opaque colours, so the ink is blended over the ground first.
        // Otherwise the alpha, which is the very thing being tested, would have no effect on the
        // result.
        const float onContrast = contrastRatio(blendOver(on, ground), ground);
        // If a role fails even when on, the checks below mean nothing for it, because dimming can
        // only lower its contrast.
        ASSERT_GE(onContrast, 3.0f) << "reads poorly even when on";
        const std::uint32_t alpha = offTextAlpha(on, ground);
        // Keeps the role's red, green and blue and puts the computed alpha in the top byte, which
        // is how a dimmed section changes its text.
        const float offContrast = contrastRatio(blendOver((on & 0x00FFFFFFu) | alpha << 24, ground), ground);
        EXPECT_GE(offContrast, 3.0f);
        EXPECT_LE(alpha, on >> 24);
        // A role that is already close to the floor has no room to get dimmer. Only roles more
        // than half a step above it must lose opacity and contrast visibly.
        if (onContrast > kOffTextContrast + 0.5f) {
            EXPECT_LT(alpha, on >> 24);
            EXPECT_LT(offContrast, onContrast - 0.5f);
        }
    }
    // Ink darker than the panel (a shadow) and text that never read dim as
    // everything else, or keep what they have.
    EXPECT_EQ(offTextAlpha(0xFF000000, ground), static_cast<std::uint32_t>(255 * kOffDim));
    EXPECT_EQ(offTextAlpha(palette(Col::TextDisabled), ground), 0xFFu);
}

TEST(UiSkin, SkinRectangleHoldsThePngWithAWrappedBorder) {
    UiHarness h;
    ContextGuard guard(h.ui());
    int w = 0, hgt = 0, n = 0;
    // The last argument asks for four channels whatever the file holds, so the pixels can be
    // compared byte for byte with RGBA texels.
    unsigned char* png = stbi_load_from_memory(embedded::skinPng, static_cast<int>(embedded::skinPngSize), &w, &hgt,
                                               &n, 4);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(w, 76);
    EXPECT_EQ(hgt, 76);
    h.idle(); // the atlas may grow while the first frame bakes glyphs
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ImFontAtlasRect r;
    ASSERT_TRUE(atlas.GetCustomRect(h.ui().skinRect, &r));
    // The 76 pixel tile sits in a 78 pixel rectangle, with one texel of border on every side.
    ASSERT_EQ(r.w, 78);
    ASSERT_EQ(r.h, 78);
    int mismatches = 0;
    // Running from -1 to 76 takes in the border as well as the tile. The border repeats the
    // opposite edge, so filtered sampling at a tile's rim blends into its neighbour without a
    // seam.
    for (int j = -1; j <= 76; ++j) {
        for (int i = -1; i <= 76; ++i) {
            const unsigned char* texel =
                static_cast<unsigned char*>(atlas.TexData->GetPixelsAt(r.x + 1 + i, r.y + 1 + j));
            // The size is added before the remainder is taken because % keeps the sign in C++.
            // Index -1 becomes 75, the last row or column, and index 76 becomes 0.
            const unsigned char* pixel = png + (((j + 76) % 76) * 76 + (i + 76) % 76) * 4;
            if (std::memcmp(texel, pixel, 4) != 0) ++mismatches;
        }
    }
    // Counting the differences and checking once gives one number on failure, instead of a message
    // for up to 78 * 78 = 6084 texels.
    EXPECT_EQ(mismatches, 0);
    // The tile's statistics: dark olive-brown grain.
    double sum[3] = {0, 0, 0};
    for (int p = 0; p < 76 * 76; ++p)
        for (int c = 0; c < 3; ++c) sum[c] += png[p * 4 + c];
    EXPECT_NEAR(sum[0] / (76 * 76), 36.6, 0.5);
    EXPECT_NEAR(sum[1] / (76 * 76), 31.3, 0.5);
    EXPECT_NEAR(sum[2] / (76 * 76), 14.9, 0.5);
    stbi_image_free(png);

    // The skin UVs sit one texel inside the rectangle.
    const UvPair uv = skinImageUvs();
    // The rectangle is 78 texels wide, so one texel is 1/78 of its UV span. Leaving the inset out
    // would draw the border as part of the tile.
    EXPECT_FLOAT_EQ(uv.uv0.x, r.uv0.x + (r.uv1.x - r.uv0.x) / 78.0f);
    EXPECT_FLOAT_EQ(uv.uv1.y, r.uv1.y - (r.uv1.y - r.uv0.y) / 78.0f);
}

TEST(UiSkin, ShadowSpriteIsASymmetricSoftSquare) {
    // The sprite is drawn into a plain buffer first, which needs no context, and the copy in the
    // atlas is compared with it further down.
    std::array<std::uint8_t, kSpriteSize * kSpriteSize> s{};
    drawProceduralSprites(s);
    auto at = [&](int x, int y) { return static_cast<int>(s[y * kSpriteSize + x]); };
    // The core (12..32) is solid well inside the blur radius of its edge.
    EXPECT_EQ(at(22, 22), 255);
    EXPECT_EQ(at(0, 0), 0);
    for (int y = 0; y < kSpriteSize; ++y) {
        for (int x = 0; x < kSpriteSize; ++x) {
            // Mirroring left to right together with swapping x and y also implies mirroring top to
            // bottom, so these two checks cover the whole symmetry of the square.
            ASSERT_EQ(at(x, y), at(kSpriteSize - 1 - x, y));
            ASSERT_EQ(at(x, y), at(y, x));
        }
    }
    // Falls off monotonically from the centre to the edge.
    for (int x = 22; x + 1 < kSpriteSize; ++x) EXPECT_GE(at(x, 22), at(x + 1, 22)) << x;

    UiHarness h;
    ContextGuard guard(h.ui());
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ImFontAtlasRect r;
    ASSERT_TRUE(atlas.GetCustomRect(h.ui().spriteRect, &r));
    // The uneven steps of 7 and 5 take a spread of samples across the sprite; its full shape was
    // already checked above.
    for (int y = 0; y < kSpriteSize; y += 7) {
        for (int x = 0; x < kSpriteSize; x += 5) {
            const auto* texel = static_cast<unsigned char*>(atlas.TexData->GetPixelsAt(r.x + x, r.y + y));
            // The colour channels are zero and only alpha carries the shape. A tinted quad
            // multiplies the texel, so the shadow stays black and the vertex alpha alone sets its
            // strength.
            EXPECT_EQ(texel[0] + texel[1] + texel[2], 0);
            EXPECT_EQ(texel[3], at(x, y));
        }
    }
}

// Background tiles of the last frame (quads with the skin's UVs).
std::vector<Quad> tiles(UiHarness& h) {
    // skinImageUvs takes no arguments and so depends on the current context, which must be this
    // harness's own for the UVs to match its tiles.
    ContextGuard guard(h.ui());
    const UvPair uv = skinImageUvs();
    return h.imagesWithUv(uv.uv0, uv.uv1);
}

TEST(UiBackground, TilesCoverTheViewFromItsCorner) {
    UiHarness h;
    h.frame([](ImDrawList* list) { drawBackground(list, Rect{0, 0, 1200, 860}); });
    const std::vector<Quad> q = tiles(h);
    // 1200 / 76 = 15.8 and 860 / 76 = 11.3: the last column and row are clipped.
    ASSERT_EQ(q.size(), 16u * 12u);
    // Tiles are laid row by row, so the first is the top left one and the last is the bottom right
    // one, at 15 * 76 = 1140 and 11 * 76 = 836.
    EXPECT_EQ(q.front().min.x, 0.0f);
    EXPECT_EQ(q.front().min.y, 0.0f);
    EXPECT_EQ(q.front().width(), 76.0f);
    EXPECT_EQ(q.back().min.x, 15 * 76.0f);
    EXPECT_EQ(q.back().min.y, 11 * 76.0f);
    // White leaves the texture's own colours unchanged.
    EXPECT_EQ(q.front().colour, IM_COL32_WHITE);
    // The fill comes first, in the background colour.
    const std::vector<Quad> all = UiHarness::quads(h.lastList());
    // The order matters: a fill painted after the tiles would cover them.
    EXPECT_EQ(argb(all.front().colour), palette(Col::Background));
    EXPECT_EQ(all.front().width(), 1200.0f);
}

// The number of tiles has to depend on what is visible, not on the bounds passed in. At quarter
// scale a tile is 19 pixels, so 1200 / 19 = 63.2 gives 64 columns and 860 / 19 = 45.3 gives 46
// rows. Bounds starting at -76e6 are exactly a million tiles away, so the grid still lines up with
// the view's corner. Tiles below a pixel, infinite bounds and an empty area give none.
TEST(UiBackground, TileCountStaysBoundedForAnyScaleOrSize) {
    const struct {
        const char* what;
        float displayScale;
        float layoutFactor; // pushed on the stack while painting
        Rect bounds;
        std::size_t tiles;
    } cases[] = {
        {"quarter scale", 0.25f, 1.0f, {0, 0, 1200, 860}, 64u * 46u}, // tiles of 19 px
        {"double scale", 2.0f, 1.0f, {0, 0, 1200, 860}, 8u * 6u},
        {"tile below a pixel", 1.0f, 0.001f, {0, 0, 1200, 860}, 0u},
        {"huge bounds, only what shows", 1.0f, 1.0f, {0, 0, 1e9f, 1e9f}, 16u * 12u},
        {"bounds far up and left", 1.0f, 1.0f, {-76e6f, -76e6f, 1e9f, 1e9f}, 16u * 12u},
        {"infinite bounds", 1.0f, 1.0f, {0, 0, INFINITY, INFINITY}, 0u},
        {"no area", 1.0f, 1.0f, {0, 0, 0, 860}, 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The display scale is fixed when a harness is built, so every case gets a fresh one.
        UiHarness h(ImVec2(1200, 860), c.displayScale);
        h.frame([&](ImDrawList* list) {
            pushScale(h.ui(), c.layoutFactor);
            drawBackground(list, c.bounds);
            popScale(h.ui());
        });
        EXPECT_EQ(tiles(h).size(), c.tiles);
    }
}

TEST(UiPainters, FrameBandAndGlow) {
    UiHarness h;
    h.frame([](ImDrawList* list) { drawBackgroundOverlay(list, Rect{0, 0, 1200, 860}); });
    const std::vector<Quad> band = UiHarness::quads(h.lastList());
    ASSERT_EQ(band.size(), 4u);
    // Each row is x, y, width and height. The sides start below the top strip and end above the
    // bottom one, 860 - 2 * 5 = 850 high, so no corner is painted twice.
    const float expected[4][4] = {{0, 0, 1200, 5}, {0, 855, 1200, 5}, {0, 5, 5, 850}, {1195, 5, 5, 850}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(argb(band[i].colour), palette(Col::FrameBand));
        EXPECT_EQ(band[i].min.x, expected[i][0]);
        EXPECT_EQ(band[i].min.y, expected[i][1]);
        EXPECT_EQ(band[i].width(), expected[i][2]);
        EXPECT_EQ(band[i].height(), expected[i][3]);
    }

    test::DrawMark before;
    h.frame([&](ImDrawList* list) {
        before = UiHarness::mark(list);
        drawFrameGlow(list, Rect{0, 0, 1200, 860});
    });
    const ImDrawList& list = h.lastList();
    // The glow is 29 nested rings of four corners, which makes 116 vertices. The 28 gaps between
    // them have four sides of two triangles, 28 * 4 * 6 = 672 indices.
    ASSERT_EQ(list.VtxBuffer.Size - before.vertex, 116);
    ASSERT_EQ(list.IdxBuffer.Size - before.index, 672);
    const ImDrawVert* v = list.VtxBuffer.Data + before.vertex;
    // Brightest at the band's inner edge (alpha 0.24), gone at the glow's depth.
    EXPECT_EQ(argb(v[0].col), 0x3DD8A251u); // trunc(0.24 x 255 + 0.5) = 61
    EXPECT_EQ(v[0].pos.x, 5.0f);
    // Ring 28 is the last one. It lies 40 inside the band's edge and is fully transparent, so the
    // glow ends without a visible line.
    EXPECT_EQ(argb(v[4 * 28].col) >> 24, 0u);
    EXPECT_EQ(v[4 * 28].pos.x, 5.0f + 40.0f);
}

// The body stays empty because the test only looks for this function's address in the command
// list.
void additiveForTest(const ImDrawList*, const ImDrawCmd*) {}

TEST(UiPainters, GlowUsesTheAdditiveCallbackWhenTheRendererHasOne) {
    UiHarness h;
    h.ui().additiveBlend = additiveForTest;
    test::DrawMark before;
    h.frame([&](ImDrawList* list) {
        before = UiHarness::mark(list);
        drawFrameGlow(list, Rect{0, 0, 1200, 860});
    });
    const ImDrawList& list = h.lastList();
    std::vector<ImDrawCallback> callbacks;
    for (const ImDrawCmd& cmd : list.CmdBuffer)
        if (cmd.UserCallback != nullptr) callbacks.push_back(cmd.UserCallback);
    // The first callback switches the blending and the second restores the renderer's state.
    // Without the second, everything drawn after the glow would be blended additively too.
    ASSERT_EQ(callbacks.size(), 2u);
    EXPECT_EQ(callbacks[0], &additiveForTest);
    EXPECT_EQ(callbacks[1], ImDrawCallback_ResetRenderState);
    // Additive light is weaker: trunc(0.2 x 255 + 0.5) = 51.
    EXPECT_EQ(test::argb(list.VtxBuffer[before.vertex].col), 0x33D8A251u);
}

// The shadow reaches 12 beyond the rectangle on each side: from 100 - 12 = 88 to 100 + 12 = 112.
// With no area inside, the middle and edge cells vanish and the corner cells shrink to 12.
TEST(UiPainters, ShadowOfAnEmptyRectangleIsFourCorners) {
    UiHarness h;
    h.frame([](ImDrawList* list) { drawShadow(list, Rect{100, 100, 0, 0}, 0.5f, 0.0f); });
    const std::vector<Quad> q = UiHarness::quads(h.lastList());
    ASSERT_EQ(q.size(), 4u);
    for (const Quad& c : q) {
        EXPECT_EQ(c.width(), 12.0f);
        EXPECT_EQ(c.height(), 12.0f);
        EXPECT_EQ(c.colour >> 24, 128u); // trunc(0.5 x 255 + 0.5)
    }
    EXPECT_EQ(q.front().min.x, 88.0f);
    EXPECT_EQ(q.back().max.y, 112.0f);

    // A panel-sized shadow is nine cells, moved down by the offset.
    h.frame([](ImDrawList* list) { drawShadow(list, Rect{100, 100, 200, 100}, 1.0f, 4.0f); });
    const std::vector<Quad> nine = UiHarness::quads(h.lastList());
    ASSERT_EQ(nine.size(), 9u);
    EXPECT_EQ(nine.front().min.y, 100.0f - 12.0f + 4.0f);
    // A full corner cell is 20 wide. With 12 of that outside the panel, 8 reach under it.
    EXPECT_EQ(nine.front().width(), 20.0f);
}

// Draws one shape in a harness of its own and returns the vertices it added. They are copied out
// because the draw list belongs to the harness, which is gone when the function returns.
std::vector<ImDrawVert> gradientVertices(const Rect& r, float radius, std::vector<ColourStop> stops) {
    UiHarness h;
    test::DrawMark before;
    h.frame([&](ImDrawList* list) {
        before = UiHarness::mark(list);
        drawGradientShape(list, r, radius, stops.data(), static_cast<int>(stops.size()));
    });
    const ImDrawList& list = h.lastList();
    return std::vector<ImDrawVert>(list.VtxBuffer.Data + before.vertex, list.VtxBuffer.Data + list.VtxBuffer.Size);
}

TEST(UiPainters, GradientShapes) {
    // One stop: one colour everywhere.
    for (const ImDrawVert& v : gradientVertices({10, 10, 100, 40}, 6, {{0.3f, 0xFF112233}}))
        EXPECT_EQ(argb(v.col), 0xFF112233u);

    // Radius 0: a plain rectangle with square corners.
    for (const ImDrawVert& v : gradientVertices({10, 10, 100, 40}, 0, {{0, 0xFF000000}, {1, 0xFFFFFFFF}}))
        EXPECT_TRUE(v.pos.x == 10.0f || v.pos.x == 110.0f) << v.pos.x;

    // A radius beyond half the height: semicircular ends meeting at the middle row.
    const std::vector<ImDrawVert> pill = gradientVertices({10, 10, 100, 20}, 50, {{0, 0xFF000000}});
    // The checks below index the first two vertices, so a shape that came out empty has to stop
    // the test here.
    ASSERT_GE(pill.size(), 4u);
    // The radius of 50 is limited to half the height, 10. The top row therefore runs from 10 + 10
    // = 20 to 110 - 10 = 100, and at y = 20 the ends reach the full width.
    EXPECT_FLOAT_EQ(pill[0].pos.x, 20.0f); // top row: inset by the whole radius 10
    EXPECT_FLOAT_EQ(pill[1].pos.x, 100.0f);
    for (const ImDrawVert& v : pill)
        if (v.pos.y == 20.0f) {
            EXPECT_FLOAT_EQ(std::min(v.pos.x - 10.0f, 110.0f - v.pos.x), 0.0f);
        }

    // Colours are exact at the stops.
    const std::vector<ImDrawVert> three =
        gradientVertices({0, 0, 50, 100}, 0, {{0, 0xFF000000}, {0.5f, 0xFF808080}, {1, 0xFFFFFFFF}});
    // Without this flag the test would also pass if no row of vertices lay at y = 50. The stop at
    // 0.5 needs a row of its own for its colour to be exact.
    bool sawMiddle = false;
    for (const ImDrawVert& v : three) {
        if (v.pos.y == 50.0f) {
            sawMiddle = true;
            EXPECT_EQ(argb(v.col), 0xFF808080u);
        }
        if (v.pos.y == 100.0f) {
            EXPECT_EQ(argb(v.col), 0xFFFFFFFFu);
        }
    }
    EXPECT_TRUE(sawMiddle);

    // Neither a shape without width nor one without stops may add vertices.
    EXPECT_TRUE(gradientVertices({0, 0, 0, 10}, 2, {{0, 0xFF000000}}).empty());
    EXPECT_TRUE(gradientVertices({0, 0, 10, 10}, 2, {}).empty());
}

// A copy of the skin PNG at an address of its own.
std::vector<unsigned char> skinCopy() { return {embedded::skinPng, embedded::skinPng + embedded::skinPngSize}; }

TEST(UiPictures, DecodedOncePerAddress) {
    UiHarness h;
    const std::vector<unsigned char> png = skinCopy();
    PictureSlot first, again;
    int rectsBefore = 0, rectsAfter = 0;
    h.frame([&](ImDrawList*) {
        first = loadPicture(png);
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        // The count of packed rectangles comes from the atlas builder's internals. If it stays the
        // same across the second load, no second copy went into the atlas.
        rectsBefore = static_cast<ImFontAtlasBuilder*>(atlas.Builder)->RectsPackedCount;
        again = loadPicture(png);
        rectsAfter = static_cast<ImFontAtlasBuilder*>(atlas.Builder)->RectsPackedCount;
    });
    // A rect of -1 is how a failed load shows, so this must be ruled out before two slots are
    // compared.
    EXPECT_NE(first.rect, -1);
    EXPECT_EQ(first.width, 76);
    EXPECT_EQ(first.height, 76);
    EXPECT_EQ(again.rect, first.rect);
    EXPECT_EQ(rectsAfter, rectsBefore);

    // The same bytes at another address are another picture.
    const std::vector<unsigned char> other = skinCopy();
    // The first copy is still alive here, so the second cannot have been given the same address.
    PictureSlot second;
    h.frame([&](ImDrawList*) { second = loadPicture(other); });
    EXPECT_NE(second.rect, first.rect);
}

TEST(UiPictures, BadPngsAreReportedOnceAndDrawNothing) {
    const std::vector<unsigned char> skin = skinCopy();
    // Offsets 16 and 20 of a PNG hold the width and height as big-endian 32-bit numbers, and
    // 0x2710 is 10000. The pixel data still belongs to a 76 x 76 picture, so the expected message
    // is about room in the atlas and not about decoding.
    std::vector<unsigned char> huge = skin; // claims 10000 x 10000 in its header
    const unsigned char side[4] = {0x00, 0x00, 0x27, 0x10};
    std::copy(side, side + 4, huge.begin() + 16);
    std::copy(side, side + 4, huge.begin() + 20);
    const std::vector<unsigned char> empty;
    const std::vector<unsigned char> garbage(100, 0x42);
    const std::vector<unsigned char> truncated(skin.begin(), skin.begin() + 300);
    const struct {
        const char* what;
        const std::vector<unsigned char>* bytes;
        const char* message;
    } cases[] = {
        {"empty", &empty, "lumo-ui: a PNG did not decode: no bytes\n"},
        {"not a PNG", &garbage, "lumo-ui: a PNG did not decode: unknown image type\n"},
        {"cut short", &truncated, "lumo-ui: a PNG did not decode: outofdata\n"},
        {"too large for the atlas", &huge, "lumo-ui: no room in the atlas for a 10000 x 10000 PNG\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new harness for each case starts with no remembered failures, so the first frame must
        // report.
        UiHarness h;
        testing::internal::CaptureStderr();
        h.frame([&](ImDrawList* list) { drawPicture(list, Rect{0, 0, 100, 100}, *c.bytes); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_TRUE(UiHarness::quads(h.lastList()).empty());
        testing::internal::CaptureStderr();
        PictureSlot slot;
        // Drawing and loading the same bytes again must both stay silent. A bad picture is
        // remembered as failed, or it would be decoded and reported anew in every frame.
        h.frame([&](ImDrawList* list) {
            drawPicture(list, Rect{0, 0, 100, 100}, *c.bytes);
            slot = loadPicture(*c.bytes);
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(slot.rect, -1);
        EXPECT_TRUE(UiHarness::quads(h.lastList()).empty());
    }
}

// The 76 x 76 picture is enlarged until the smaller side of the box limits it, to 100 x 100. It is
// then centred in the leftover width: 10 + (200 - 100) / 2 = 60.
TEST(UiPictures, DrawnFittedAndCentred) {
    UiHarness h;
    const std::vector<unsigned char> png = skinCopy();
    h.frame([&](ImDrawList* list) { drawPicture(list, Rect{10, 10, 200, 100}, png); });
    const std::vector<Quad> q = UiHarness::quads(h.lastList());
    ASSERT_EQ(q.size(), 1u);
    EXPECT_FLOAT_EQ(q[0].min.x, 60.0f);
    EXPECT_FLOAT_EQ(q[0].min.y, 10.0f);
    EXPECT_FLOAT_EQ(q[0].width(), 100.0f);
    EXPECT_FLOAT_EQ(q[0].height(), 100.0f);
}

} // namespace
} // namespace lumo::ui::theme_test
