/*
 * Tests the matrix page from its parts up to the whole: the card layout and the depth bar are
 * called directly, then a rig opens the page and its drawn text is compared with the engine's
 * routings. Changes go in through the session's tracked edits, and a frame has to be drawn before
 * the page shows them. For a live source value a block is rendered first as well.
 */
#include "editor/pages/matrix_page.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "editor_rig.h"
#include "engine/param_table.h"
#include "page_text.h"

namespace lumo::editor::matrix_page_test {
namespace {

using instrument::ParamRow;
using lumo::ui::Rect;

// Only the number of rows matters to the layout tests, so the rows keep their default values; {3,
// 1} gives source 0 three rows and source 1 one row.
std::vector<MatrixCard> cardsWithRows(std::initializer_list<std::size_t> rows) {
    std::vector<MatrixCard> cards;
    std::uint32_t source = 0;
    for (std::size_t n : rows) cards.push_back({source++, std::vector<MatrixCardRow>(n)});
    return cards;
}

TEST(MatrixPage, ColumnsFollowTheWidthUpToFour) {
    // The edges fit columns of at least 260 with gaps of 10: n columns need 270n - 10, so 530, 800
    // and 1070 are the first widths for two, three and four. Width 0 still gets one column, and
    // 3000 stays at four.
    const struct {
        float width;
        std::uint32_t columns;
    } cases[] = {{0.0f, 1}, {200.0f, 1}, {520.0f, 1}, {530.0f, 2}, {800.0f, 3}, {799.0f, 2}, {1070.0f, 4}, {3000.0f, 4}};
    for (const auto& c : cases)
        for (float k : {1.0f, 2.0f}) {
            const MatrixLayout layout = layoutMatrixCards(cardsWithRows({1}), c.width * k, k);
            EXPECT_EQ(layout.columns, c.columns) << c.width << " at scale " << k;
        }
}

TEST(MatrixPage, MasonryPutsEachCardInTheShortestColumn) {
    // Two columns of (540 - 10) / 2 = 265; heights 26 x rows + 92.
    const MatrixLayout layout = layoutMatrixCards(cardsWithRows({3, 1, 1, 1}), 540.0f, 1.0f);
    ASSERT_EQ(layout.cards.size(), 4u);
    EXPECT_EQ(layout.columns, 2u);
    EXPECT_FLOAT_EQ(layout.cards[0].width, 265.0f);
    EXPECT_FLOAT_EQ(layout.cards[0].height, 170.0f);
    // The second goes to the right of the first, not under it.
    EXPECT_FLOAT_EQ(layout.cards[1].x, 275.0f);
    EXPECT_FLOAT_EQ(layout.cards[1].y, 0.0f);
    // The third under the shorter (the second), the fourth there again (128 + 10 + 118 + 10 < 180).
    EXPECT_FLOAT_EQ(layout.cards[2].x, 275.0f);
    EXPECT_FLOAT_EQ(layout.cards[2].y, 128.0f);
    // The first column's next slot is at 170 + 10 = 180, the second's at 128 + 118 + 10 = 256, so
    // the fourth card returns to the first column.
    EXPECT_FLOAT_EQ(layout.cards[3].x, 0.0f);
    EXPECT_FLOAT_EQ(layout.cards[3].y, 180.0f);
    // The content ends at the bottom of the lowest card, 298, with no gap added after it.
    EXPECT_FLOAT_EQ(layout.contentHeight, 180.0f + 118.0f);
    EXPECT_FLOAT_EQ(layoutMatrixCards({}, 540.0f, 1.0f).contentHeight, 0.0f);
}

TEST(MatrixPage, DepthBarRunsFromTheCentre) {
    // The centre is 200 and half the track 100, so -0.5 covers 150 to 200, and -3 is clamped to
    // the left end. An expected NAN means that no bar at all is drawn.
    const struct {
        float amount;
        float x0, x1; // expected extent on a track 100..300
    } cases[] = {{-0.5f, 150.0f, 200.0f}, {0.5f, 200.0f, 250.0f}, {1.0f, 200.0f, 300.0f},
                 {-3.0f, 100.0f, 200.0f}, {0.0f, NAN, NAN},        {NAN, NAN, NAN}};
    lumo::ui::test::UiHarness ui(ImVec2(400, 200));
    for (const auto& c : cases) {
        std::vector<lumo::ui::test::Quad> quads;
        ui.frame([&](ImDrawList* list) {
            const auto from = lumo::ui::test::UiHarness::mark(list);
            drawDepthBar(list, Rect{100.0f, 50.0f, 200.0f, 8.0f}, c.amount, 0xFF4A9EFF);
            quads = lumo::ui::test::UiHarness::quads(*list, from);
        });
        if (std::isnan(c.x0)) {
            EXPECT_TRUE(quads.empty()) << c.amount;
            continue;
        }
        ASSERT_EQ(quads.size(), 1u) << c.amount;
        EXPECT_FLOAT_EQ(quads[0].min.x, c.x0) << c.amount;
        EXPECT_FLOAT_EQ(quads[0].max.x, c.x1) << c.amount;
        EXPECT_FLOAT_EQ(quads[0].min.y, 50.0f);
        EXPECT_FLOAT_EQ(quads[0].max.y, 58.0f);
    }
}

struct MatrixRig : editortest::EditorRig {
    MatrixRig() {
        view->context().page = kMatrixPage;
        frame();
    }
    std::string text(lumo::ui::TextKind kind) { return editortest::drawnText(ui, kind); }
};

// Routings added, changed and removed through the session's edits (as knob
// drops and the movement editor make them): the page shows the engine's
// matrix on the next frame, card by card and row by row.
TEST(MatrixPage, FollowsRoutingsAddedChangedAndRemoved) {
    MatrixRig rig;
    EXPECT_TRUE(editortest::drew(rig.ui, 2, "Nothing is routed yet. Drag a source onto a knob"));

    auto& edits = rig.session.tracked();
    edits.addModulation(9, ParamRow::filt_cutoff, 0.5f, 2);   // Vel
    edits.addModulation(0, ParamRow::osc1_wt_pos, 0.25f, 0);  // LFO1
    edits.addModulation(0, ParamRow::filt_reso, -0.5f, 0);
    edits.addModulation(0, ParamRow::osc2_level, 1.0f, 0);
    rig.frame();
    ASSERT_EQ(rig.routings().size(), 4u);
    ASSERT_TRUE(editortest::drew(rig.ui, 3, "LFO1"));
    ASSERT_TRUE(editortest::drew(rig.ui, 3, "Vel"));
    EXPECT_FALSE(editortest::drew(rig.ui, 2, "Nothing is routed"));
    // LFO1's card (three rows) comes before Velocity's, though Velocity was routed first.
    const ImVec2 lfoAt = editortest::findText(rig.ui, 3, "LFO1");
    const ImVec2 velAt = editortest::findText(rig.ui, 3, "Vel");
    // Comparing x tells the order because the two cards stand side by side: the second card starts
    // a column of its own.
    EXPECT_LT(lfoAt.x, velAt.x);
    for (const char* target : {"Filter Cutoff", "Osc1 WT Pos", "Filter Reso", "Osc2 Level"})
        EXPECT_TRUE(editortest::drew(rig.ui, 2, target)) << target;
    for (const char* depth : {"+0.50", "+0.25", "-0.50", "+1.00"})
        EXPECT_TRUE(editortest::drew(rig.ui, 6, depth)) << depth;

    // A changed depth shows at once.
    edits.setModulationDepth(1, -0.75f);
    rig.frame();
    // Index 1 is the place in the routing list, though on LFO1's card this is the first row.
    EXPECT_FLOAT_EQ(rig.routings()[1].depth, -0.75f);
    EXPECT_TRUE(editortest::drew(rig.ui, 6, "-0.75"));
    EXPECT_FALSE(editortest::drew(rig.ui, 6, "+0.25"));

    // Velocity's only routing removed: its card goes.
    edits.removeModulation(0);
    rig.frame();
    // Removing an entry moves the later ones down, so the loop further on can empty the list by
    // removing index 0 each time.
    ASSERT_EQ(rig.routings().size(), 3u);
    EXPECT_FALSE(editortest::drew(rig.ui, 3, "Vel"));
    EXPECT_FALSE(editortest::drew(rig.ui, 2, "Filter Cutoff"));

    while (!rig.routings().empty()) edits.removeModulation(0);
    rig.frame();
    EXPECT_TRUE(editortest::drew(rig.ui, 2, "Nothing is routed yet."));
    EXPECT_FALSE(editortest::drew(rig.ui, 3, "LFO1"));
}

TEST(MatrixPage, ARowOpensTheMovementOfItsControl) {
    MatrixRig rig;
    // Both routings share a source and so a card; clicking the second row shows that the row's own
    // target is opened and not just the card's first.
    rig.session.tracked().addModulation(4, ParamRow::filt_cutoff, 0.5f, 1);
    rig.session.tracked().addModulation(4, ParamRow::osc1_level, -0.3f, 1);
    rig.frame();
    const ImVec2 at = editortest::findText(rig.ui, 2, "Osc1 Level");
    // A text that was not found has NaN for its position, which must not reach the mouse.
    ASSERT_FALSE(std::isnan(at.x));
    EXPECT_FALSE(rig.view->movement().isOpen());
    rig.ui.mouseMove(at);
    // Resting the pointer for forty frames gives the tooltip time to appear before the click.
    for (int i = 0; i < 40; ++i) rig.frame();
    EXPECT_TRUE(editortest::drewAnywhere(rig.ui, "Open this control's movement"));
    rig.ui.mouseDown();
    rig.frame();
    rig.ui.mouseUp();
    rig.frame();
    ASSERT_TRUE(rig.view->movement().isOpen());
    EXPECT_EQ(rig.view->movement().row(), static_cast<std::uint32_t>(ParamRow::osc1_level));
    const Rect anchor = rig.view->movement().anchor();
    EXPECT_LE(anchor.x, at.x);
    EXPECT_GE(anchor.x + anchor.width, at.x);
    // Nothing else changed: the page is a view.
    EXPECT_EQ(rig.routings().size(), 2u);
    EXPECT_EQ(rig.session.tracked().editCount(), 2u);
}

TEST(MatrixPage, CardShowsTheLiveValueAndAPushBar) {
    MatrixRig rig;
    rig.session.tracked().addModulation(6, ParamRow::filt_cutoff, 0.8f, 0); // Macro1
    // Macro1 at half: the matrix's global value of the source.
    rig.store.set(instrument::macroParamRows[0], 0.5f);
    // The block lets the matrix pick up the new macro value. The value is then read before the
    // frame with no block in between, so the page has the same one to draw.
    rig.renderBlocks(1);
    const float v = matrixSourceValue(rig.synth().modMatrix(), 6);
    rig.frame();
    char expected[16];
    std::snprintf(expected, sizeof expected, "%+.2f", static_cast<double>(v));
    EXPECT_TRUE(editortest::drew(rig.ui, 6, expected)) << expected;
    EXPECT_TRUE(editortest::drew(rig.ui, 3, "Macro1"));
}

} // namespace
} // namespace lumo::editor::matrix_page_test
