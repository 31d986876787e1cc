#pragma once
// The Filter & Amp page: the voice's two filters with their routing, the amp
// envelope, and a graph of the combined filter response over the live
// spectrum of the sound. Every control binds one parameter row of the store.
// Main thread, inside a frame.
#include <array>
#include <cstdint>

#include <imgui.h>

#include "editor/graphs/effect_views.h"
#include "ui/core/rect.h"

namespace lumo::editor {

struct EditorContext;

// What the response graph depends on, read from the store's values. Compared
// field by field, floats exactly.
struct FilterSettings {
    std::int32_t type1 = 0;   // filter type choice, 0 Off .. 9
    std::int32_t type2 = 0;
    std::int32_t routing = 0; // 0 Series, 1 Parallel, 2 Split
    bool bypass1 = false;
    bool bypass2 = false;
    float cutoff1 = 0.0f;
    float reso1 = 0.0f;
    float vowel1 = 0.0f;
    float envAmount1 = 0.0f;
    float cutoff2 = 0.0f;
    float reso2 = 0.0f;
    float vowel2 = 0.0f;
    double sampleRate = 44100.0; // never 0 or below

    bool operator==(const FilterSettings&) const = default;
};

// The settings from a full table of parameter values (indexed by row) and the
// engine's rate; a rate that is not positive reads as 44,100.
FilterSettings readFilterSettings(const float* values, double sampleRate);

// The response curves of the graph, cached: recomputing one means an impulse
// response through the filter model, too costly for every frame.
struct FilterCurves {
    static constexpr std::uint32_t kPoints = 240;

    FilterCurves();

    // Recomputes when the settings differ from the last ones; true when it did.
    bool update(const float* values, double sampleRate);
    void compute(const FilterSettings& settings);

    std::array<float, kPoints> frequencies{}; // Hz, log-spaced 20..20,000
    std::array<float, kPoints> mainCurve{};     // dB: the active filter, or both combined
    std::array<float, kPoints> secondCurve{};   // dB: filter 2 alone, with Split routing
    std::array<float, kPoints> envelopeCurve{}; // dB: filter 1 moved by its full envelope
    std::uint8_t hasMain = 0;
    std::uint8_t hasSecond = 0;
    std::uint8_t hasEnvelope = 0;
    FilterSettings last;
    std::uint8_t valid = 0;
};

// The parameter rows of one filter slot.
struct FilterSlot {
    const char* title;
    std::uint32_t type, cutoff, reso, drive, env, key, vowel, combMode, combDamp, bypass;
};
extern const std::array<FilterSlot, 2> filterSlots;

// The tooltip of filter 2's knobs while its type is Off.
inline constexpr const char* kFilter2OffReason = "Filter 2 is Off. Pick a type to use it.";

// One box of a routing diagram, its label scaled to the box.
void drawRoutingBox(ImDrawList* list, ImVec2 centre, float width, float height, std::uint32_t colour,
                    const char* label);

class FilterAmpTab {
public:
    FilterAmpTab() = default;

    void draw(const lumo::ui::Rect& area, EditorContext& context);
    // The diagram of routing 0 (Series), 1 (Parallel) or 2 (Split).
    static void drawRoutingIcon(ImDrawList* list, const lumo::ui::Rect& rect, std::uint32_t colour, int routing);

    const FilterCurves& curves() const { return curves_; }

    // The "Filter preset..." part loader in filter 1's title row.
    SectionPresetState filterPresets;

private:
    void drawRouting(const lumo::ui::Rect& area, EditorContext& context);
    void drawFilterSlot(const lumo::ui::Rect& area, EditorContext& context, int slot);
    void drawFilterControls(const lumo::ui::Rect& area, EditorContext& context, int slot);
    void drawResponse(const lumo::ui::Rect& area, EditorContext& context);

    FilterCurves curves_;
};

} // namespace lumo::editor
