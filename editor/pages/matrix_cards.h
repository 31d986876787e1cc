#pragma once
// The Matrix page's model: one card per modulation source that drives
// anything, each listing that source's routings in routing-list order, and the
// live value a card shows. Built afresh every frame from the engine's routing
// list, read without a lock; pure, main thread.
#include "engine/dsp/modulation/mod_matrix.h"

#include <cstdint>
#include <span>
#include <vector>

namespace lumo::editor {

struct MatrixCardRow {
    std::uint64_t routing = 0; // index in the engine's routing list
    std::uint32_t target = 0;  // parameter row
    float depth = 0.0f;        // -1..1
};

struct MatrixCard {
    std::uint32_t source = 0; // lumo::dsp::ModSource
    std::vector<MatrixCardRow> rows;
};

// Cards by ascending source id. A routing whose source is not one of the 29
// (a list changed while it was read, or a bad record) gets no card: it would
// have no live value, colour or name to show.
std::vector<MatrixCard> buildMatrixCards(std::span<const lumo::dsp::ModRouting> routings);
std::vector<MatrixCard> buildMatrixCards(const lumo::dsp::ModMatrix& matrix);

// The matrix's global value of a source; 0 for an id outside the 29.
float matrixSourceValue(const lumo::dsp::ModMatrix& matrix, std::uint32_t source);

} // namespace lumo::editor
