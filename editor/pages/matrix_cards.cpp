/*
 * Groups the flat routing list into one card per source and looks up the live value of a source
 * id; both check the id against the matrix's source count.
 */
#include "editor/pages/matrix_cards.h"

#include <algorithm>

namespace lumo::editor {

std::vector<MatrixCard> buildMatrixCards(std::span<const lumo::dsp::ModRouting> routings) {
    std::vector<MatrixCard> cards;
    for (std::size_t i = 0; i < routings.size(); ++i) {
        const lumo::dsp::ModRouting& r = routings[i];
        if (r.source >= lumo::dsp::ModMatrix::kSources) continue;
        auto card = std::find_if(cards.begin(), cards.end(), [&](const MatrixCard& c) { return c.source == r.source; });
        if (card == cards.end()) {
            cards.push_back({r.source, {}});
            card = cards.end() - 1;
        }
        // The index counts skipped routings too, so it still points at the same entry of the list
        // passed in.
        card->rows.push_back({static_cast<std::uint64_t>(i), r.target, r.depth});
    }
    // Cards were made in order of first appearance; sorting moves whole cards and leaves their
    // rows in list order.
    std::stable_sort(cards.begin(), cards.end(),
                     [](const MatrixCard& a, const MatrixCard& b) { return a.source < b.source; });
    return cards;
}

std::vector<MatrixCard> buildMatrixCards(const lumo::dsp::ModMatrix& matrix) {
    return buildMatrixCards(std::span<const lumo::dsp::ModRouting>(matrix.routings));
}

float matrixSourceValue(const lumo::dsp::ModMatrix& matrix, std::uint32_t source) {
    return source < lumo::dsp::ModMatrix::kSources ? matrix.sourceValues[source] : 0.0f;
}

} // namespace lumo::editor
