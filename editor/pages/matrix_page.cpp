/*
 * Draws the modulation cards for one frame and turns a click on a row into a request to the
 * movement editor. The tab's draw builds the card list, hands it to the layout, then draws each
 * card at the placement of the same index inside the scroll area. The layout is a plain
 * calculation from row counts, width and scale. The live value is read once per card, so its
 * header, trace and bars agree.
 */
#include "editor/pages/matrix_page.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/knobs/param_knob.h"
#include "editor/movement/movement_editor.h"
#include "editor/view/editor_context.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/synth_view.h"
#include "engine/param_table.h"
#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/param/param.h"
#include "ui/plot/views.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/browser.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/switches.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;
using lumo::ui::withAlpha;

namespace {

using lumo::ui::Rect;

constexpr float kMatrixGap = 10.0f;
// Decides the column count: a further column, up to the fourth, is added only when every card can
// still be this wide.
constexpr float kMinCardWidth = 260.0f;
constexpr float kMatrixRowHeight = 26.0f;
// The card's own layout: 10 inset above and below, header 22, gap 4, trace
// 38, gap 8.
constexpr float kCardFixedHeight = 92.0f;
constexpr float kHeaderHeight = 22.0f;
constexpr float kTraceHeight = 38.0f;

constexpr const char* kEmptyHint =
    "Nothing is routed yet. Drag a source onto a knob, or right-click a knob to add movement.";

std::string signedTwo(float v) { return lumo::ui::formatFixed(v, 2, true); }

} // namespace

std::uint32_t matrixCardColour(std::uint32_t source) { return sourceColour(source); }

MatrixLayout layoutMatrixCards(const std::vector<MatrixCard>& cards, float width, float k) {
    MatrixLayout layout;
    const float gap = kMatrixGap * k;
    const float w = std::max(width, 0.0f);
    // One gap is added to the width because n cards have only n - 1 gaps between them. At k = 1
    // and width 800 this is 810 / 270 = 3 columns, each (800 - 20) / 3 = 260 wide.
    const float fit = std::floor((w + gap) / (kMinCardWidth * k + gap));
    // A scale of 0 makes the division infinite or NaN, which must not reach the integer cast
    // below; one column is used then.
    const float n = std::clamp(std::isfinite(fit) ? fit : 1.0f, 1.0f, 4.0f);
    layout.columns = static_cast<std::uint32_t>(n);
    const float cardWidth = std::max((w - (n - 1.0f) * gap) / n, 0.0f);

    std::vector<float> heights(layout.columns, 0.0f);
    layout.cards.reserve(cards.size());
    for (const MatrixCard& card : cards) {
        const auto shortest = std::min_element(heights.begin(), heights.end()); // leftmost of equal ones
        const auto column = static_cast<float>(shortest - heights.begin());
        // Has to match the strips drawCard cuts, or the last rows run out of space. Three rows at
        // k = 1 take 3 x 26 + 92 = 170.
        const float height = (kMatrixRowHeight * static_cast<float>(card.rows.size()) + kCardFixedHeight) * k;
        layout.cards.push_back({column * (cardWidth + gap), *shortest, cardWidth, height});
        *shortest += height + gap;
    }
    const float tallest = *std::max_element(heights.begin(), heights.end());
    // Every filled column ends with a gap below its last card, taken off here. With no cards the
    // heights are all 0 and the clamp stops the result at 0.
    layout.contentHeight = std::max(tallest - gap, 0.0f);
    return layout;
}

// For a track at x = 100 and 80 wide the centre is 140; an amount of -0.5 gives a length of 20, so
// the bar runs from 120 to 140. NaN has to be turned away first, as the clamp would not catch it.
void drawDepthBar(ImDrawList* list, const Rect& track, float amount, std::uint32_t colour) {
    if (list == nullptr || !std::isfinite(amount)) return;
    const float a = std::clamp(amount, -1.0f, 1.0f);
    const float centre = track.x + track.width * 0.5f;
    const float length = std::abs(a) * track.width * 0.5f;
    if (length <= 0.0f) return;
    const float x0 = a >= 0.0f ? centre : centre - length;
    list->AddRectFilled(ImVec2(x0, track.y), ImVec2(x0 + length, track.y + track.height),
                        lumo::ui::toImColour(colour));
}

void MatrixTab::draw(Rect area, EditorContext& ctx) {
    if (ctx.engine == nullptr) return;
    const float k = lumo::ui::scale();
    // One copy serves both layout and drawing, so placement i belongs to card i even if the
    // engine's list changes during the frame.
    const std::vector<MatrixCard> cards = buildMatrixCards(ctx.engine->routings());
    if (cards.empty()) {
        lumo::ui::Panel panel = lumo::ui::beginPanel(area, "Modulation");
        lumo::ui::drawLabel(panel.drawList, panel.content, kEmptyHint, 2, palette(Col::TextDim), 1);
        lumo::ui::endPanel(panel);
        return;
    }

    const MatrixLayout layout = layoutMatrixCards(cards, area.width, k);
    const lumo::ui::ScrollArea scroll = lumo::ui::beginScrollArea("matrixCards", area, layout.contentHeight);
    if (scroll.open) {
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const MatrixPlacement& p = layout.cards[i];
            drawCard(Rect{scroll.content.x + p.x, scroll.content.y + p.y, p.width, p.height}, ctx, cards[i]);
        }
    }
    // Called whether or not the area is open, to pair with beginScrollArea.
    lumo::ui::endScrollArea(scroll);
}

// Needs a non-null ctx.engine, which draw has checked. Strips are cut off the top of the content
// rectangle one after another, so the order of the cuts is the layout.
void MatrixTab::drawCard(Rect card, EditorContext& ctx, const MatrixCard& data) {
    const float k = lumo::ui::scale();
    const std::uint32_t c = matrixCardColour(data.source);
    const float v = ctx.engine->modSourceValue(data.source);
    const std::string_view name = sourceName(data.source);

    lumo::ui::Panel panel = lumo::ui::beginPanel(card, "");
    ImDrawList* list = panel.drawList;
    Rect content = panel.content;

    // Header: the colour square, the name, the live value at the right.
    Rect header = content.cutTop(kHeaderHeight * k);
    const float square = std::min(10.0f * k, header.width);
    const float squareY = header.y + (header.height - square) * 0.5f;
    list->AddRectFilled(ImVec2(header.x, squareY), ImVec2(header.x + square, squareY + square),
                        lumo::ui::toImColour(c), 2.0f * k);
    // The square takes up to 10 of these 18 units and the rest is space before the name. The
    // limits here and below keep widths from going negative on a very narrow card.
    const float used = std::min(18.0f * k, header.width);
    const float valueWidth = std::min(48.0f * k, header.width - used);
    const Rect nameRect{header.x + used, header.y, std::max(header.width - used - valueWidth, 0.0f), header.height};
    const Rect valueRect{header.x + header.width - valueWidth, header.y, valueWidth, header.height};
    lumo::ui::drawLabel(list, valueRect, signedTwo(v), 6, palette(Col::TextDim), 2);
    lumo::ui::drawLabel(list, nameRect, name, 3, palette(Col::Text), 0);

    content.cutTop(4.0f * k);
    const Rect traceRect = content.cutTop(kTraceHeight * k);
    const std::string traceId = "trace" + std::string(name);
    lumo::ui::TraceSource series;
    series.label = name;
    // Shifts and halves -1..1 into 0..1: a value of 0.5 becomes 0.75, while 0 or a non-finite
    // value sits in the middle at 0.5.
    series.value = (std::clamp(std::isfinite(v) ? v : 0.0f, -1.0f, 1.0f) + 1.0f) * 0.5f;
    series.lineColour = c;
    // c >> 24 is the colour's own alpha, given to white and black so that mixing them in changes
    // the shade and not the opacity.
    series.highlightColour = lumo::ui::mixColour(c, withAlpha(palette(Col::White), c >> 24), 0.20f);
    series.dimColour = lumo::ui::mixColour(c, withAlpha(palette(Col::Black), c >> 24), 0.35f);
    series.fillColour = withAlpha(c, 0x33);
    series.faintColour = withAlpha(c, 0x1F);
    lumo::ui::TraceOptions traceOptions;
    traceOptions.window = 4.0f;
    traceOptions.rate = 30.0f;
    lumo::ui::trace(traceId.c_str(), traceRect, std::span<const lumo::ui::TraceSource>(&series, 1), traceOptions);
    content.cutTop(8.0f * k);

    for (const MatrixCardRow& row : data.rows) {
        const Rect r = content.cutTop(kMatrixRowHeight * k);
        // Built from the routing index and not the target, so two routings from one source to the
        // same control still have separate ids.
        const std::string id = "dest" + std::to_string(row.routing);
        lumo::ui::HitTarget target;
        target.shape = 3;
        target.rect = r;
        target.cursor = ImGuiMouseCursor_Hand;
        target.tooltip = "Open this control's movement";
        const lumo::ui::Interaction hit = lumo::ui::interact(id.c_str(), target);
        // Filled before the labels and bars so that it lies behind them.
        if (hit.hovered)
            list->AddRectFilled(ImVec2(r.x, r.y), ImVec2(r.x + r.width, r.y + r.height),
                                lumo::ui::toImColour(withAlpha(c, 0x1F)), 4.0f * k);
        if (hit.clicked && ctx.movement != nullptr) ctx.movement->request(row.target, r);

        const float inset = std::min(2.0f * k, r.width * 0.5f);
        const Rect inner = r.inset(inset, 0.0f);
        // The row is shared out as 46 % name, up to 44 units of depth text at the right, and the
        // track between with 4 units either side. An inner width of 200 at k = 1 gives 92, 44 and
        // a track of 56.
        const float nameWidth = inner.width * 0.46f;
        const float depthWidth = std::min(44.0f * k, std::max(inner.width - nameWidth, 0.0f));
        // The target is checked before it indexes the parameter table; an unknown one still gets a
        // row, named "?".
        const char* targetName = row.target < static_cast<std::uint32_t>(lumo::instrument::kParamCount)
                                     ? lumo::instrument::paramDefs[row.target].name
                                     : "?";
        lumo::ui::drawLabel(list, Rect{inner.x, inner.y, nameWidth, inner.height}, targetName, 2, palette(Col::Text), 0);
        lumo::ui::drawLabel(list, Rect{inner.x + inner.width - depthWidth, inner.y, depthWidth, inner.height},
                            signedTwo(row.depth), 6, palette(Col::TextDim), 2);

        const float trackX = inner.x + nameWidth + 4.0f * k;
        const float trackWidth = std::max(inner.width - nameWidth - depthWidth - 8.0f * k, 0.0f);
        const float trackHeight = std::min(8.0f * k, inner.height);
        const Rect track{trackX, inner.y + (inner.height - trackHeight) * 0.5f, trackWidth, trackHeight};
        list->AddRectFilled(ImVec2(track.x, track.y), ImVec2(track.x + track.width, track.y + track.height),
                            lumo::ui::toImColour(palette(Col::Sunken)), 2.0f * k);
        // The faint bar shows the set depth, and the solid one over it the part in effect now. A
        // depth of 0.5 with a live value of -0.6 gives -0.3, so the solid bar points left while
        // the faint one points right.
        drawDepthBar(list, track, row.depth, withAlpha(c, 0x4D));
        drawDepthBar(list, track, row.depth * v, c);
        // The zero line comes last so that neither bar hides it, and stands out 1 unit above and
        // below the track.
        const float mid = track.x + track.width * 0.5f;
        list->AddLine(ImVec2(mid, track.y - 1.0f * k), ImVec2(mid, track.y + track.height + 1.0f * k),
                      lumo::ui::toImColour(palette(Col::Border)), 1.0f * k);
    }
    lumo::ui::endPanel(panel);
}

} // namespace lumo::editor
