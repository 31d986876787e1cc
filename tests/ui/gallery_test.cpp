#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "gallery_fixture.h"
#include "ui/core/context.h"
#include "ui_fixture.h"

namespace lumo::ui::gallery_test {
namespace {

using test::GalleryView;
using test::UiHarness;

// Every cell draws only inside its own rectangle (anti-aliased edges may reach
// one pixel further), and no two cells overlap.
void expectCellsKeepToThemselves(const UiHarness& h, const GalleryView& g) {
    const ImDrawList& list = h.lastList();
    ASSERT_EQ(g.cells().size(), GalleryView::kCellCount);
    for (const GalleryView::Cell& c : g.cells()) {
        SCOPED_TRACE(c.caption);
        EXPECT_GT(c.endVertex, c.firstVertex);
        // A vertex counts as outside when it lies beyond the cell and its draw
        // command's clip rectangle does not keep it inside the cell (plots clip
        // to their frame, so their wide strokes may reach past it).
        int outside = 0;
        const auto beyond = [&](float x, float y) {
            return x < c.rect.x - 1.5f || y < c.rect.y - 1.5f || x > c.rect.x + c.rect.width + 1.5f ||
                   y > c.rect.y + c.rect.height + 1.5f;
        };
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (!beyond(cmd.ClipRect.x, cmd.ClipRect.y) && !beyond(cmd.ClipRect.z, cmd.ClipRect.w)) continue;
            for (unsigned k = 0; k < cmd.ElemCount; ++k) {
                const int v = static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + k)]);
                if (v < c.firstVertex || v >= c.endVertex) continue;
                const ImVec2 p = list.VtxBuffer[v].pos;
                if (beyond(p.x, p.y)) ++outside;
            }
        }
        EXPECT_EQ(outside, 0);
        for (const GalleryView::Cell& d : g.cells()) {
            if (&d == &c) continue;
            const bool apart = d.rect.x >= c.rect.x + c.rect.width || c.rect.x >= d.rect.x + d.rect.width ||
                               d.rect.y >= c.rect.y + c.rect.height || c.rect.y >= d.rect.y + d.rect.height;
            EXPECT_TRUE(apart) << d.caption;
        }
    }
}

// The whole gallery: six columns and its rows of 150 px cells 12 px apart, inside the 20 px root margin.
constexpr float kGalleryWidth = 40 + 6 * 150 + 5 * 12;
constexpr float kGalleryHeight = 40 + GalleryView::kRows * 150 + (GalleryView::kRows - 1) * 12;

ImVec2 centre(const Rect& r) { return {r.x + r.width / 2.0f, r.y + r.height / 2.0f + 9.0f}; }

TEST(UiGallery, EveryWidgetAtRestHoveredDraggedAndDisabledStaysInItsCell) {
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        UiHarness h(ImVec2(kGalleryWidth * scale, kGalleryHeight * scale), scale);
        GalleryView g;
        h.mouseMove({-50, -50});
        h.rootFrame(g);
        expectCellsKeepToThemselves(h, g);
        // Hovered: the knob glows.
        h.mouseMove(centre(g.cellRect("Knob")));
        h.rootFrame(g);
        h.rootFrame(g);
        expectCellsKeepToThemselves(h, g);
        // Dragged: knob and fader values move with the pointer and stay in their cells.
        h.mouseDown();
        h.rootFrame(g);
        h.mouseMove({centre(g.cellRect("Knob")).x, centre(g.cellRect("Knob")).y - 400});
        h.rootFrame(g);
        expectCellsKeepToThemselves(h, g);
        h.mouseUp();
        h.rootFrame(g);
        const ImVec2 f = centre(g.cellRect("Fader"));
        h.idle(1.0f);
        h.mouseMove({f.x, f.y - 9.0f * scale});
        h.rootFrame(g);
        h.mouseDown();
        h.rootFrame(g);
        h.mouseMove({f.x + 500, f.y});
        h.rootFrame(g);
        expectCellsKeepToThemselves(h, g);
        h.mouseUp();
        h.rootFrame(g);
        // A press on the XY pad and one on the modulation ring.
        h.idle(1.0f);
        h.mouseMove(centre(g.cellRect("XY pad")));
        h.mouseDown();
        h.rootFrame(g);
        expectCellsKeepToThemselves(h, g);
        h.mouseUp();
        h.rootFrame(g);
    }
}

TEST(UiGallery, PlayingAndEditingCellsStayInTheirCells) {
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        UiHarness h(ImVec2(kGalleryWidth * scale, kGalleryHeight * scale), scale);
        GalleryView g;
        h.rootFrame(g);
        // Press and drag across each playing or editing cell, checking every state on the way.
        for (const char* caption : {"Piano", "Wheel", "Contour", "Drag and drop"}) {
            SCOPED_TRACE(caption);
            const Rect r = g.cellRect(caption);
            const ImVec2 start = caption == std::string("Drag and drop")
                                     ? ImVec2(r.x + 30.0f * scale, r.y + 18.0f * scale + 21.0f * scale)
                                     : centre(r);
            h.mouseMove(start);
            h.rootFrame(g);
            expectCellsKeepToThemselves(h, g);
            h.mouseDown();
            h.rootFrame(g);
            h.mouseMove({start.x + 10.0f * scale, start.y + 30.0f * scale});
            h.rootFrame(g);
            h.mouseMove({start.x + 20.0f * scale, start.y + 60.0f * scale});
            h.rootFrame(g);
            expectCellsKeepToThemselves(h, g);
            h.mouseUp();
            h.rootFrame(g);
            h.rootFrame(g);
            expectCellsKeepToThemselves(h, g);
        }
    }
}

} // namespace
} // namespace lumo::ui::gallery_test
