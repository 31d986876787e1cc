#pragma once
// The knob binder every page uses: a parameter row of the store behind the
// toolkit's knob, its live modulation as a ring, the strongest routing's depth
// on a ring drag, the movement editor on a right click or a ring click, and a
// drop target for modulation sources. Also the draggable source chips with
// their short names and group colours. Main thread, inside a frame.
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/param_row.h"
#include "ui/core/rect.h"
#include "ui/param/param.h"
#include "ui/theme/palette.h"
#include "ui/widgets/knob.h"

namespace lumo::instrument {
class SynthView;
}
namespace lumo::instrument {
class ParamStore;
}

namespace lumo::editor {

struct EditorContext;

// The drag payload type of a modulation source.
inline constexpr std::string_view kModSourcePayload = "orvanta.modsource";
// Colour of the sources of no group, and of the ring of a parameter moved
// without a routing: the accent.
inline constexpr std::uint32_t kAccentColour = lumo::ui::palette(lumo::ui::Col::Accent);

// A toolkit parameter over one row of the store, made where a widget needs it.
// Given the context's open-gesture set, it records its gesture there while the
// gesture is open.
class StoreParam final : public lumo::ui::Param {
public:
    StoreParam(lumo::instrument::ParamStore* store, std::uint32_t row, std::bitset<lumo::instrument::kParamCount>* openGestures = nullptr)
        : store_(store), row_(row), open_(openGestures) {}
    const lumo::ui::ParamInfo& info() const override;
    float value() const override;
    void setValue(float v) override;
    void beginEdit() override;
    void endEdit() override;

private:
    lumo::instrument::ParamStore* store_;
    std::uint32_t row_;
    std::bitset<lumo::instrument::kParamCount>* open_;
};

struct ModRing {
    float low = 0.0f;   // normalized 0..1
    float high = 0.0f;
    float value = 0.0f;
    std::uint32_t colour = 0; // 0xAARRGGBB
};

// Short name of a source ("LFO1", "Vel", ...); "?" outside 0..28.
std::string_view sourceName(std::uint32_t source);
// The group (0 LFOs, 1 envelopes and MSEGs, 2 macros, 3 played inputs,
// 4 random); none for the others and outside 0..28.
std::optional<std::uint32_t> sourceGroup(std::uint32_t source);
// The group's colour, the accent for no group.
std::uint32_t sourceColour(std::uint32_t source);
// The routing scope a dropped source gets (0 global, 1 per voice, 2 per-note capture).
std::uint32_t sourceDropScope(std::uint32_t source);

// The live modulated range of a row as a ring; none when it spans less than
// 0.001 of the knob's travel.
std::optional<ModRing> modRingOf(const lumo::instrument::SynthView& engine, std::uint32_t row);
// Index of the first routing onto the row with the largest absolute depth
// (a depth of 0 still counts); none when no routing targets the row.
std::optional<std::uint64_t> strongestRoutingOf(const lumo::instrument::SynthView& engine, std::uint32_t row);

// label: null for the parameter's name; disabledReason: null, or the tooltip
// of a disabled knob. Without its label row (`showLabel` false) the dial and
// value take the whole place, for a knob whose name stands beside it.
lumo::ui::KnobResult paramKnob(const lumo::ui::Rect& rect, EditorContext& context, std::uint32_t row,
                               const char* label, const char* disabledReason, bool showLabel = true);
// A dropped source becomes a routing onto the row of depth 0.5.
void acceptSourceDrop(EditorContext& context, const lumo::ui::Rect& rect, std::uint32_t row);
// A draggable chip of a source; a disabled one shows the reason and starts no drag.
void sourceChip(const char* id, const lumo::ui::Rect& rect, std::uint32_t source, const char* disabledReason);

} // namespace lumo::editor
