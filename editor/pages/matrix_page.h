#pragma once
// The Matrix page: the whole modulation matrix as cards, one per source that
// drives anything, laid out as a masonry of up to four columns. Each card shows
// the source's live value and trace and one row per routing with its depth and
// how far it pushes right now; a row opens the movement editor of its control,
// where routings are added, changed and removed. The page itself changes
// nothing and keeps no state: cards are rebuilt every frame from the engine's
// routing list, read without a lock. Main thread, inside a frame.
#include <cstdint>
#include <vector>

#include <imgui.h>

#include "editor/pages/matrix_cards.h"
#include "ui/core/rect.h"

namespace lumo::editor {

struct EditorContext;

// Where the masonry puts one card, relative to the scroll area's origin.
struct MatrixPlacement {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

struct MatrixLayout {
    std::uint32_t columns = 1;
    std::vector<MatrixPlacement> cards; // in card order
    float contentHeight = 0.0f;         // largest column height less the gap
};

// Columns from the width (1..4), then each card in the shortest column (the
// leftmost of equal ones). Lengths are in pixels: `k` is the UI scale.
MatrixLayout layoutMatrixCards(const std::vector<MatrixCard>& cards, float width, float k);

// A bar of the amount (clamped to -1..1) from the centre of a depth track:
// right for amounts at or above 0, left below; |a| x half the track's width
// long, as high as the track. `colour` is 0xAARRGGBB.
void drawDepthBar(ImDrawList* list, const lumo::ui::Rect& track, float amount, std::uint32_t colour);

// The card colour of a source: its group's colour, the accent for no group.
std::uint32_t matrixCardColour(std::uint32_t source);

class MatrixTab {
public:
    void draw(lumo::ui::Rect area, EditorContext& ctx);
    void drawCard(lumo::ui::Rect card, EditorContext& ctx, const MatrixCard& data);
};

} // namespace lumo::editor
