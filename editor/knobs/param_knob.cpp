/*
 * Ties knobs on screen to the parameter store and to the modulation routings. paramKnob reads the
 * live range from the engine view, draws the knob and sends what the user did onwards: values
 * through StoreParam to the store, routing changes through the context's edits, and clicks to the
 * movement editor. A source id indexes one table that gives its label, colour and drop scope.
 * sourceChip starts a drag with that id and acceptSourceDrop turns it into a routing, the two
 * joined by a shared payload tag.
 */
#include "editor/knobs/param_knob.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "editor/movement/movement_editor.h"
#include "editor/view/editor_context.h"
#include "engine/dsp/modulation/mod_matrix.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/synth_view.h"
#include "engine/param_store.h"
#include "engine/param_table.h"
#include "engine/params.h"
#include "plugin/core/patch_edits.h"
#include "plugin/gui/param_display.h"
#include "ui/core/shared_ops.h"
#include "ui/theme/palette.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/drag_drop.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

namespace {

// Cannot be an index into kGroupColours; sourceGroup turns it into an empty result before it
// reaches the table.
constexpr std::uint32_t kNoGroup = 0xFFFFFFFFu;

// The group picks the colour and the scope goes to addModulation when the source is dropped on a
// knob.
struct SourceRow {
    std::string_view name;
    std::uint32_t group;
    std::uint32_t scope;
};

// Index = source id.
constexpr std::array<SourceRow, 29> kSources = {{
    {"LFO1", 0, 0},     {"LFO2", 0, 0},       {"LFO3", 0, 0},       {"LFO4", 0, 0},
    {"Env1", 1, 1},     {"Env2", 1, 1},       {"Macro1", 2, 0},     {"Macro2", 2, 0},
    {"S&H", 4, 0},      {"Vel", 3, 2},        {"MW", 3, 0},         {"AT", 3, 1},
    {"PB", 3, 0},       {"MPE Pr", 3, 1},     {"MPE Sl", 3, 1},     {"MPE Gl", 3, 1},
    {"Chord", kNoGroup, 0}, {"Bloom", kNoGroup, 1}, {"Rep", kNoGroup, 1}, {"Rnd1", 4, 2},
    {"Rnd2", 4, 2},     {"MSEG1", 1, 0},      {"MSEG2", 1, 0},      {"Keytrack", kNoGroup, 2},
    {"Macro3", 2, 0},   {"Macro4", 2, 0},     {"Step1", kNoGroup, 0}, {"Step2", kNoGroup, 0},
    {"Len", kNoGroup, 2},
}};

// Index = group number in kSources. sourceColour reads it without a range check, so a new group
// there needs a colour here.
constexpr std::array<std::uint32_t, 5> kGroupColours = {palette(Col::ModLfo), palette(Col::ModEnvelope),
                                                        palette(Col::ModMacro), palette(Col::ModExpression),
                                                        palette(Col::ModRandom)};

// The range test keeps a wrong row from reading past the parameter table.
const char* paramId(std::uint32_t row) {
    return row < static_cast<std::uint32_t>(lumo::instrument::kParamCount) ? lumo::instrument::paramDefs[row].id
                                                                            : "";
}

} // namespace

const lumo::ui::ParamInfo& StoreParam::info() const { return lumo::instrument::paramInfo(static_cast<int>(row_)); }
float StoreParam::value() const { return store_->get(static_cast<int>(row_)); }
void StoreParam::setValue(float v) { store_->set(static_cast<int>(row_), v); }
// Also marks the row in the shared set of open gestures when one was given; tapeHandle's
// StoreParam has none. Each call needs its endEdit, or the gesture and the mark stay open.
void StoreParam::beginEdit() {
    store_->beginGesture(static_cast<int>(row_));
    if (open_ != nullptr && row_ < open_->size()) open_->set(row_);
}

void StoreParam::endEdit() {
    store_->endGesture(static_cast<int>(row_));
    if (open_ != nullptr && row_ < open_->size()) open_->reset(row_);
}

std::string_view sourceName(std::uint32_t source) {
    return source < kSources.size() ? kSources[source].name : std::string_view("?");
}

std::optional<std::uint32_t> sourceGroup(std::uint32_t source) {
    if (source >= kSources.size() || kSources[source].group == kNoGroup) return std::nullopt;
    return kSources[source].group;
}

std::uint32_t sourceColour(std::uint32_t source) {
    const auto group = sourceGroup(source);
    // Sources without a group, and ids beyond the table, get the accent colour.
    return group ? kGroupColours[*group] : kAccentColour;
}

std::uint32_t sourceDropScope(std::uint32_t source) {
    return source < kSources.size() ? kSources[source].scope : 0u;
}

// The result is an index into the engine's current routings, so it should be used before that list
// changes.
std::optional<std::uint64_t> strongestRoutingOf(const lumo::instrument::SynthView& engine, std::uint32_t row) {
    const auto& routings = engine.routings();
    // Starting below 0 lets a routing of depth 0 be found, so its ring can still be dragged away
    // from zero. The strict comparison keeps the first of equals: depths 0.3, -0.5 and 0.5 give
    // the second.
    float best = -1.0f;
    std::optional<std::uint64_t> found;
    for (std::size_t i = 0; i < routings.size(); ++i) {
        if (routings[i].target != row) continue;
        const float depth = std::fabs(routings[i].depth);
        if (depth > best) {
            best = depth;
            found = i;
        }
    }
    return found;
}

std::optional<ModRing> modRingOf(const lumo::instrument::SynthView& engine, std::uint32_t row) {
    if (row >= static_cast<std::uint32_t>(lumo::instrument::kParamCount)) return std::nullopt;
    const int r = static_cast<int>(row);
    const auto [low, high] = engine.liveParamRange(r);
    const float value = engine.liveParamValue(r);

    std::uint32_t source = 0;
    // Here a depth of 0 does not count: it cannot move the value, so it does not choose the ring's
    // colour. Without a deeper routing the source stays 0.
    float best = 0.0f;
    for (const auto& routing : engine.routings()) {
        if (routing.target != row) continue;
        const float depth = std::fabs(routing.depth);
        if (depth > best) {
            best = depth;
            source = routing.source;
        }
    }

    const lumo::ui::ParamInfo& info = lumo::instrument::paramInfo(r);
    // Both ends become normalized positions, so the ring follows the dial's own scale. A span
    // under 0.001 counts as no movement.
    const float nLow = lumo::ui::toNormalized(info, low);
    const float nHigh = lumo::ui::toNormalized(info, high);
    // Not-a-number live values fail this test too and show no ring.
    if (!(std::fabs(nHigh - nLow) >= 0.001f)) return std::nullopt;
    return ModRing{nLow, nHigh, lumo::ui::toNormalized(info, value), sourceColour(source)};
}

lumo::ui::KnobResult paramKnob(const lumo::ui::Rect& rect, EditorContext& context, std::uint32_t row,
                               const char* label, const char* disabledReason, bool showLabel) {
    const char* id = paramId(row);
    context.markArea(std::string("knob/") + id, rect);
    StoreParam param(context.store, row, &context.openGestures);

    std::optional<ModRing> ring;
    if (context.engine != nullptr) ring = modRingOf(*context.engine, row);
    // A disabled knob counts as not modulatable, so it shows no ring and takes no clicks, ring
    // drags or drops.
    const bool modulatable = lumo::dsp::ModMatrix::isModulatable(row) && disabledReason == nullptr;

    lumo::ui::ModArc arc;
    if (ring) arc = lumo::ui::ModArc{ring->low, ring->high, ring->value, ring->colour};

    lumo::ui::KnobOptions options;
    options.size = 56.0f;
    options.showLabel = showLabel;
    options.showValue = true;
    options.bipolar = false;
    options.modRing = modulatable;
    // The span points at the local arc, which has to live until the knob call returns.
    if (ring && modulatable) options.modArcs = std::span<const lumo::ui::ModArc>(&arc, 1);
    options.tooltip = disabledReason;
    options.label = label;
    options.disabled = disabledReason != nullptr;

    const lumo::ui::KnobResult result = lumo::ui::knob(id, rect, param, options);

    if (modulatable) {
        if ((result.rightClicked || result.ringClicked) && context.movement != nullptr)
            context.movement->request(row, result.dial);
        if (result.ringDelta != 0.0f && context.engine != nullptr && context.edits != nullptr) {
            // Several routings may share the knob but the ring edits one, the deepest. It is
            // looked up again in the frame that uses it, because a kept index could point at
            // another routing.
            if (const auto strongest = strongestRoutingOf(*context.engine, row)) {
                const float depth = context.engine->routings()[*strongest].depth;
                // Depth runs from -1 to 1, twice the width of a normalized range, hence the factor
                // 2. A depth of 0.5 with a ring movement of 0.1 becomes 0.7, and with 0.3 it stops
                // at 1.
                const float next = std::clamp(depth + 2.0f * result.ringDelta, -1.0f, 1.0f);
                context.edits->setModulationDepth(static_cast<std::uint32_t>(*strongest), next);
            }
        }
        // The target is the dial the knob reports, not the whole rectangle with its label.
        acceptSourceDrop(context, result.dial, row);
    }
    return result;
}

void acceptSourceDrop(EditorContext& context, const lumo::ui::Rect& rect, std::uint32_t row) {
    // The suffix keeps the drop target's id apart from the knob's, which uses the bare parameter
    // id.
    const std::string id = std::string(paramId(row)) + ".drop";
    const lumo::ui::DropResult drop = lumo::ui::dropTarget(id.c_str(), rect, kModSourcePayload);
    if (!drop.dropped || context.edits == nullptr) return;
    // A value beyond the sources is handed on as a source the edits refuse.
    const std::uint32_t source = drop.value < kSources.size() ? static_cast<std::uint32_t>(drop.value) : 29u;
    // A new routing starts at half depth in the positive direction, with the scope the table gives
    // for its source.
    context.edits->addModulation(source, row, 0.5f, sourceDropScope(source));
}

void sourceChip(const char* id, const lumo::ui::Rect& rect, std::uint32_t source, const char* disabledReason) {
    lumo::ui::ButtonOptions options;
    options.style = 0;
    options.sizing = lumo::ui::Sizing{2, 0.0f};
    options.compact = true;
    options.disabled = disabledReason != nullptr;
    options.tooltip = disabledReason != nullptr ? disabledReason : "Drag onto a knob to modulate it";
    // The click result is ignored; the button is there to be dragged.
    lumo::ui::button(id, rect, sourceName(source), options);
    if (disabledReason != nullptr) {
        // A disabled button takes no hover: the reason needs an item of its own.
        if (rect.width > 0.0f && rect.height > 0.0f) {
            // The dummy lies over the button's own rectangle, so hovering the chip reaches it.
            ImGui::SetCursorScreenPos(ImVec2(rect.x, rect.y));
            ImGui::Dummy(ImVec2(rect.width, rect.height));
            lumo::ui::itemTooltip(disabledReason);
        }
        // Leaving before dragSource is what keeps a disabled chip from being dragged.
        return;
    }
    // The payload carries the source id under the tag acceptSourceDrop listens for; name and
    // colour are for the chip shown during the drag.
    lumo::ui::dragSource(
        lumo::ui::DragChip{std::string(kModSourcePayload), source, std::string(sourceName(source)), sourceColour(source)});
}

} // namespace lumo::editor
