/*
 * Draws the tray of draggable driver chips, receives a dropped one, and edits a 0..1 amount
 * through a fader. A chip's position in the drivers table travels as its drag value under
 * kDriverPayload, and acceptDriverDrop hands that number back as the kind, so the table order ties
 * both ends together. amountFader lends the caller's float to the toolkit through a temporary
 * KnotParam, so edits land directly in the caller's variable.
 */
#include "editor/simple/drivers_ui.h"

#include "presets/vocabulary/choice.h"
#include "ui/core/context.h"
#include "ui/param/param.h"
#include "ui/text/text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/drag_drop.h"
#include "ui/widgets/fader.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace lumo::editor {
namespace {

constexpr std::uint32_t kDimText = 0xFF8A8870;

// The fader's view of a caller's 0..1 value, made on the stack for one call.
class KnotParam final : public lumo::ui::Param {
public:
    KnotParam(float* value, const std::vector<std::string>* words, const char* label) : value_(value), words_(words) {
        info_.name = label ? label : "";
        info_.min = 0.0f;
        info_.max = 1.0f;
        info_.def = 0.5f;
    }
    const lumo::ui::ParamInfo& info() const override { return info_; }
    float value() const override { return *value_; }
    // NaN needs its own test because std::clamp's comparisons are false for it and would pass it
    // through unchanged; it is stored as 0 instead.
    void setValue(float v) override { *value_ = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }
    void beginEdit() override {}
    void endEdit() override {}
    std::string format(float v) const override {
        if (!words_) return {};
        return std::string(amountWord(*words_, v));
    }

private:
    // Borrowed, not owned: both pointers must outlive this object, which holds because amountFader
    // uses it only within its own call.
    float* value_;
    const std::vector<std::string>* words_;
    lumo::ui::ParamInfo info_;
};

} // namespace

void driverChips(const char* id, lumo::ui::Rect area) {
    const float s = lumo::ui::scale();
    ImGui::PushID(id);
    const float captionWidth = std::min(120.0f * s, std::max(0.0f, area.width));
    lumo::ui::drawLabel(ImGui::GetWindowDrawList(), {area.x, area.y, captionWidth, area.height}, "Drag to move it:", 1,
                        kDimText, 0);
    float x = area.x + captionWidth;
    const float right = area.x + std::max(0.0f, area.width);
    for (std::size_t kind = 0; kind < drivers.size(); ++kind) {
        const DriverRow& d = drivers[kind];
        ImGui::PushID(static_cast<int>(kind));
        lumo::ui::ButtonOptions options;
        options.compact = true;
        options.tooltip = d.tooltip;
        // Once the chips fill the area, right - x turns negative; raising it to 0 keeps
        // std::clamp's upper bound from dropping under its lower one, which is undefined. Later
        // chips get zero width instead of passing the edge.
        const float width = std::clamp(lumo::ui::buttonSize(d.name, options).x, 0.0f, std::max(0.0f, right - x));
        lumo::ui::button("driver", {x, area.y, width, area.height}, d.name, options);
        lumo::ui::dragSource({kDriverPayload, kind, d.name, kDriverColour});
        ImGui::PopID();
        x += width + 4.0f * s;
    }
    ImGui::PopID();
}

DriverDrop acceptDriverDrop(const char* id, lumo::ui::Rect area) {
    const lumo::ui::DropResult r = lumo::ui::dropTarget(id, area, kDriverPayload);
    if (!r.dropped) return {};
    return {static_cast<std::uint32_t>(r.value), true};
}

bool amountFader(const char* id, lumo::ui::Rect area, const char* label, float& value,
                 const std::vector<std::string>* words, const char* tooltip) {
    KnotParam param(&value, words, label);
    std::vector<lumo::ui::FaderMark> marks;
    if (words) {
        // Capped at the int32 maximum so the signed cast of i below stays in range.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(words->size(), 0x7fffffff));
        for (std::uint32_t i = 0; i < n; ++i)
            marks.push_back({choiceValue(static_cast<std::int32_t>(i), n), (*words)[i]});
    }
    lumo::ui::FaderOptions options;
    options.style = 1; // the large slider
    options.sizing = {2, 1.0f};
    options.alignX = 0;
    options.marks = marks;
    options.colour = kDriverColour;
    options.tooltip = tooltip;
    return lumo::ui::fader(id, area, param, options).changed;
}

} // namespace lumo::editor
