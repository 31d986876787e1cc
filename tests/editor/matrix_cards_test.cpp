/*
 * Checks how a flat list of routings is grouped into cards, one for each known source in use, and
 * how a source's live value is read. Rows keep the index of their routing in the original list, so
 * a row on a card can be traced back to the entry it came from.
 */
#include "editor/pages/matrix_cards.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace matrix_cards_test {

namespace {

using namespace lumo::editor;
using lumo::dsp::ModRouting;

TEST(MatrixCards, OnePerSourceBySourceIdWithRowsInListOrder) {
    // The sources run 3, 0, 3, 25, 0, so source 0 collects entries 1 and 4, source 3 entries 0 and
    // 2, and source 25 entry 3.
    const std::vector<ModRouting> routings = {
        {3, 30, 0.5f, 0, false, 0.0f}, {0, 31, -0.25f, 0, false, 0.0f}, {3, 0, 1.0f, 1, false, 0.0f},
        {25, 8, 0.1f, 0, false, 0.0f}, {0, 30, 0.75f, 2, false, 0.0f},
    };
    const auto cards = buildMatrixCards(routings);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].source, 0u);
    ASSERT_EQ(cards[0].rows.size(), 2u);
    EXPECT_EQ(cards[0].rows[0].routing, 1u);
    EXPECT_EQ(cards[0].rows[0].target, 31u);
    EXPECT_FLOAT_EQ(cards[0].rows[0].depth, -0.25f);
    EXPECT_EQ(cards[0].rows[1].routing, 4u);
    EXPECT_EQ(cards[1].source, 3u);
    ASSERT_EQ(cards[1].rows.size(), 2u);
    EXPECT_EQ(cards[1].rows[0].routing, 0u);
    EXPECT_EQ(cards[1].rows[1].routing, 2u);
    EXPECT_EQ(cards[2].source, 25u);
    EXPECT_TRUE(buildMatrixCards(std::vector<ModRouting>{}).empty());
}

// Only the 29 sources have a live value, a colour and a name: a routing with
// a source id of 29 or more gets no card, and its value reads 0.
TEST(MatrixCards, SourcesOutsideTheTwentyNineAreLeftOut) {
    const std::vector<ModRouting> routings = {
        {29, 30, 0.5f, 0, false, 0.0f}, {28, 30, 0.5f, 0, false, 0.0f},
        {0xFFFFFFFFu, 31, 0.5f, 0, false, 0.0f}, {400, 0, 0.5f, 0, false, 0.0f},
    };
    const auto cards = buildMatrixCards(routings);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].source, 28u);
    // The index still counts the entry left out before it, so it is 1 and not 0.
    EXPECT_EQ(cards[0].rows[0].routing, 1u);

    lumo::dsp::ModMatrix matrix;
    // Starting at 0.01 keeps source 0 apart from the 0 that an id out of range gives.
    for (std::uint32_t s = 0; s < lumo::dsp::ModMatrix::kSources; ++s)
        matrix.sourceValues[s] = 0.01f * static_cast<float>(s + 1);
    EXPECT_FLOAT_EQ(matrixSourceValue(matrix, 0), 0.01f);
    EXPECT_FLOAT_EQ(matrixSourceValue(matrix, 28), 0.29f);
    for (std::uint32_t s : {29u, 30u, 1000u, 0xFFFFFFFFu}) EXPECT_EQ(matrixSourceValue(matrix, s), 0.0f) << s;
    // The matrix's own list through the same grouping.
    matrix.addRouting(4, 30, 0.5f, 1, false, 0.0f);
    const auto own = buildMatrixCards(matrix);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].source, 4u);
}

} // namespace

} // namespace matrix_cards_test
} // namespace
