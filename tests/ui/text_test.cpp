/*
 * Checks how text is styled, measured, shortened and drawn, by running small frames in a UiHarness
 * and reading back the draw list they leave behind. Measuring and drawing calls go inside the
 * closure given to h.frame, and the glyph checks come after it, through h.lastList(). A DrawMark
 * taken just before a label is drawn separates its vertices from earlier ones, and a ContextGuard
 * is held while fonts and glyphs are looked up outside a frame. Expected widths come from the font
 * library's own measurements, so the tests hold the layout rules and not the metrics of one font.
 */
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui_fixture.h"

namespace lumo::ui::text_test {
namespace {

using test::UiHarness;

// The last two rows are kinds outside 0 to 8. They must come back with the same style as kind 2
// (size 12, font 0, no tracking), so an unknown kind still gives usable text.
TEST(UiText, KindsMapToTheirStyles) {
    const struct {
        TextKind kind;
        float size;
        std::uint32_t font;
        float tracking;
        bool upper;
    } cases[] = {
        {0, 10, 0, 0, false}, {1, 11, 0, 0, false}, {2, 12, 0, 0, false},   {3, 14, 2, 1.1f, true},
        {4, 22, 0, 0, false}, {5, 12, 3, 0, false}, {6, 12, 3, 0, false},   {7, 12, 4, 0, false},
        {8, 20, 4, 0, false}, {9, 12, 0, 0, false}, {0xFFFFFFFF, 12, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const TextStyle s = textStyle(c.kind);
        EXPECT_EQ(s.size, c.size);
        EXPECT_EQ(s.fontIndex, c.font);
        EXPECT_EQ(s.tracking, c.tracking);
        EXPECT_EQ(s.upperCase, c.upper);
    }
}

TEST(UiText, MeasuresEachKindAtTheCurrentScale) {
    // The second pass shows that both the size and the tracking follow the display scale: kind 3
    // goes from 14 and 1.1 to 28 and 2.2 pixels.
    for (float displayScale : {1.0f, 2.0f}) {
        SCOPED_TRACE(displayScale);
        UiHarness h(ImVec2(800, 600), displayScale);
        h.frame([&](ImDrawList*) {
            const float s = displayScale;
            for (TextKind kind = 0; kind <= 8; ++kind) {
                SCOPED_TRACE(kind);
                const TextStyle style = textStyle(kind);
                // The style holds design units, while a FontRef takes pixels, so the scale is
                // applied here by hand. measureText has to apply it by itself.
                const FontRef f{h.ui().fonts[style.fontIndex], style.size * s};
                // The text is passed to measureText in mixed case. An upper-case kind must measure
                // the capitals it will draw, or boxes sized from the result would not match the
                // label.
                const std::string shown = style.upperCase ? "LEVEL" : "Level";
                const ImVec2 m = measureText("Level", kind);
                EXPECT_EQ(m.y, style.size * s);
                // Tracking adds after every glyph but the last.
                const float plain = f.font->CalcTextSizeA(f.size, 1e30f, 0.0f, shown.c_str()).x;
                if (style.tracking == 0.0f) {
                    EXPECT_FLOAT_EQ(m.x, plain);
                } else {
                    // A tracked text is the sum of its glyphs measured one at a time plus the
                    // gaps. Five letters have four gaps, so at scale 2 kind 3 adds 4 * 1.1 * 2 =
                    // 8.8 pixels.
                    float sum = 0.0f;
                    for (char c : shown) sum += f.font->CalcTextSizeA(f.size, 1e30f, 0.0f, &c, &c + 1).x;
                    EXPECT_FLOAT_EQ(m.x, sum + 4 * style.tracking * s);
                }
            }
            // The empty text is as high as the kind, and has no width.
            EXPECT_EQ(measureText("", 2).x, 0.0f);
            // Kind 2 is 12 units high, so an empty text still takes up a 24 pixel line at scale 2.
            EXPECT_EQ(measureText("", 2).y, 12.0f * s);
        });
    }
}

TEST(UiText, KindThreeLabelIsUpperCaseBoldAndTracked) {
    for (float displayScale : {1.0f, 2.0f}) {
        SCOPED_TRACE(displayScale);
        UiHarness h(ImVec2(800, 600), displayScale);
        const float px = 14.0f * displayScale, tracking = 1.1f * displayScale;
        test::DrawMark before;
        h.frame([&](ImDrawList* list) {
            // The mark is taken inside the frame, directly before the label, and is kept outside
            // the closure because the glyphs are read after the frame has ended.
            before = UiHarness::mark(list);
            drawLabel(list, Rect{10, 10, 300, 40}, "Filter", 3, 0xFFF0EED8, 0);
        });
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ContextGuard guard(h.ui());
        ImFont* bold = h.ui().fonts[kInterBold];
        const auto glyphs = UiHarness::glyphs(h.lastList(), bold, px, before);
        // This has to stop the test on failure, since the checks below index the first glyph and
        // walk the rest in step with the pen.
        ASSERT_EQ(UiHarness::text(glyphs), "FILTER");
        ImFontBaked* baked = bold->GetFontBaked(px);
        // Each glyph's quad starts at its pen position, snapped down to a whole
        // pixel by the library, plus the glyph's X0; the pen moves by the
        // glyph's advance plus the tracking.
        float pen = 10.0f;
        for (const auto& g : glyphs) {
            const ImFontGlyph* glyph = baked->FindGlyph(static_cast<ImWchar>(g.ch));
            // Only the drawn position is rounded down; the pen itself keeps its fraction. If the
            // pen were rounded too, the error would build up from glyph to glyph and the later
            // letters would drift off the expected places.
            EXPECT_FLOAT_EQ(g.quad.min.x - glyph->X0, std::floor(pen)) << g.ch;
            pen += glyph->AdvanceX + tracking;
        }
        EXPECT_EQ(test::argb(glyphs[0].quad.colour), 0xFFF0EED8u);
        (void)previous;
    }
}

TEST(UiText, LabelsAreCutWithAnEllipsisToFit) {
    UiHarness h;
    const std::string text = "Oscillator brightness";
    h.frame([&](ImDrawList*) {
        const float full = measureText(text, 2).x;
        const FontRef f{h.ui().fonts[0], 12.0f};
        // The widths run in steps of 0.75 from nothing to just past the full width, so both the
        // cut and the uncut branch are reached.
        for (float w = 0.0f; w < full + 4.0f; w += 0.75f) {
            SCOPED_TRACE(w);
            const TextFit fit = fitText(text, 2, w);
            // Half a pixel of overhang is tolerated: a text 100 wide is left whole in a box of
            // 99.5 and is cut in one of 99.
            EXPECT_EQ(fit.cut, full > w + 0.5f);
            if (!fit.cut) {
                EXPECT_EQ(fit.bytes, text.size());
                continue;
            }
            const std::string shown = text.substr(0, fit.bytes) + "\xE2\x80\xA6";
            // The shortened text with its ellipsis never overhangs the box.
            if (fit.bytes > 0) {
                // A fit of zero bytes is left out of this check, because the ellipsis alone can be
                // wider than a very narrow box.
                EXPECT_LE(textWidth(f, shown, 0.0f), w + 0.5f);
            }
            // And one more character would not have fitted.
            if (fit.bytes < text.size()) {
                // One more byte is one more character here because the sample text is plain ASCII.
                const std::string longer = text.substr(0, fit.bytes + 1) + "\xE2\x80\xA6";
                EXPECT_GT(textWidth(f, longer, 0.0f), w);
            }
        }
    });
    // What the label draws: the fitted prefix and the ellipsis glyph.
    test::DrawMark before;
    h.frame([&](ImDrawList* list) {
        before = UiHarness::mark(list);
        drawLabel(list, Rect{0, 0, 40, 20}, text, 2, 0xFFFFFFFF, 0);
    });
    ContextGuard guard(h.ui());
    const auto glyphs = UiHarness::glyphs(h.lastList(), h.ui().fonts[0], 12.0f, before);
    const std::string drawn = UiHarness::text(glyphs);
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn.back(), '?'); // the ellipsis, outside ASCII
    // Everything before the last glyph must be an unchanged start of the text, so the cut takes
    // characters from the end only.
    EXPECT_EQ(text.compare(0, drawn.size() - 1, drawn.substr(0, drawn.size() - 1)), 0);
    EXPECT_LE(glyphs.back().quad.max.x, 40.5f);
}

TEST(UiText, FittingNeverSplitsAUtf8Character) {
    UiHarness h;
    const std::string text = "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\xB9x\xC3\xB6\xC3\xB6\xE2\x82\xAC"; // ä € 🎹 x ö ö €
    std::vector<std::size_t> boundaries;
    // The loop advances by the length of the character it stands on, which gives the offsets 0, 2,
    // 5, 9, 10, 12, 14 and 17. The end offset is recorded first and then ends the loop, before a
    // lead byte could be read past the text.
    for (std::size_t i = 0; i <= text.size();) {
        boundaries.push_back(i);
        if (i == text.size()) break;
        i += static_cast<std::size_t>(utf8Length(static_cast<unsigned char>(text[i])));
    }
    h.frame([&](ImDrawList*) {
        // Kind 2 is untracked and kind 3 is upper-case and tracked, so both ways of measuring are
        // covered. In both, the returned bytes are an offset into the text as it was passed in.
        for (TextKind kind : {2u, 3u}) {
            const float full = measureText(text, kind).x;
            for (float w = 0.0f; w <= full + 1.0f; w += 0.5f) {
                const TextFit fit = fitText(text, kind, w);
                EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), fit.bytes), boundaries.end())
                    << "kind " << kind << " width " << w << " bytes " << fit.bytes;
            }
        }
    });
}

// Continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up count as one. A walk over malformed
// text therefore still moves forward at every step instead of standing still.
TEST(UiText, Utf8LengthsFromTheLeadByte) {
    const struct {
        unsigned char lead;
        int length;
    } cases[] = {{0x41, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC3, 2}, {0xDF, 2},
                 {0xE2, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 1}, {0xFF, 1}};
    for (const auto& c : cases) EXPECT_EQ(utf8Length(c.lead), c.length) << int(c.lead);
}

TEST(UiText, AlignmentAndDegenerateCalls) {
    UiHarness h;
    const struct {
        Align align;
        float expectedLeft; // of the text box, with width w: filled in below
    } aligns[] = {{0, 0}, {1, 0}, {2, 0}, {7, 0}};
    // Alignment 7 is not one of the known values and has to behave like 0, which is flush left.
    for (const auto& a : aligns) {
        SCOPED_TRACE(a.align);
        test::DrawMark before;
        float w = 0.0f;
        h.frame([&](ImDrawList* list) {
            w = measureText("Hi", 2).x;
            before = UiHarness::mark(list);
            drawLabel(list, Rect{100, 0, 200, 20}, "Hi", 2, 0xFFFFFFFF, a.align);
        });
        ContextGuard guard(h.ui());
        const auto glyphs = UiHarness::glyphs(h.lastList(), h.ui().fonts[0], 12.0f, before);
        ASSERT_EQ(UiHarness::text(glyphs), "Hi");
        // A glyph's quad starts X0 away from the pen, so taking X0 off gives back the position
        // where the text began.
        const float pen = glyphs[0].quad.min.x - h.ui().fonts[0]->GetFontBaked(12.0f)->FindGlyph('H')->X0;
        // For a text 11 wide in the box from 100 to 300, centring gives 100 + 189 / 2 = 194.5,
        // drawn at 194, and right alignment gives 289.
        const float expected = a.align == 1 ? 100.0f + (200.0f - w) / 2.0f : a.align == 2 ? 300.0f - w : 100.0f;
        EXPECT_FLOAT_EQ(pen, std::floor(expected));
    }
    // Empty texts and sizes below a pixel draw nothing.
    h.frame([&](ImDrawList* list) {
        drawTrackedText(list, FontRef{h.ui().fonts[0], 0.9f}, ImVec2(0, 0), "Hi", 1.0f, IM_COL32_WHITE);
        drawTrackedText(list, FontRef{h.ui().fonts[0], 12.0f}, ImVec2(0, 0), "", 0.0f, IM_COL32_WHITE);
        drawLabel(list, Rect{0, 0, 100, 20}, "", 2, 0xFFFFFFFF, 0);
        drawText(list, ImVec2(0, 0), "", 3, 0xFFFFFFFF);
        // The tracking of 2 matters here: counting gaps as glyphs minus one would turn an empty
        // text into a width of -2.
        EXPECT_EQ(textWidth(FontRef{h.ui().fonts[0], 12.0f}, "", 2.0f), 0.0f);
    });
    // The whole list is checked without a mark, so none of the calls above may leave a single
    // quad.
    EXPECT_TRUE(UiHarness::quads(h.lastList()).empty());
}

TEST(UiText, FontScopePushesTheKindsFontAtTheScaledSize) {
    UiHarness h(ImVec2(800, 600), 2.0f);
    h.frame([&](ImDrawList*) {
        {
            // The inner block ends the scope before the scale changes, so that font pushes and
            // scale pushes stay properly nested.
            FontScope scope(3);
            EXPECT_EQ(ImGui::GetFont(), h.ui().fonts[kInterBold]);
            EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 28.0f);
        }
        // The pushed factor multiplies the display scale: 2 * 0.5 = 1, so kind 8 comes out at its
        // design size of 20.
        pushScale(h.ui(), 0.5f);
        {
            FontScope scope(8);
            EXPECT_EQ(ImGui::GetFont(), h.ui().fonts[kJetBrainsMonoBold]);
            EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 20.0f);
        }
        pushScale(h.ui(), 0.01f);
        {
            FontScope scope(0); // never below one pixel
            EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 1.0f);
        }
        // The two pops match the two pushes above; the scale stack must be back at its start when
        // the frame ends.
        popScale(h.ui());
        popScale(h.ui());
    });
}

} // namespace
} // namespace lumo::ui::text_test
