#pragma once
// The on-screen keyboard strip with the mod wheel at its left. Keys played with
// the mouse (and, in a window that allows it, the computer keyboard) go to the
// context's performance; keys sounding in the engine, whoever plays them, are
// lit from the live snapshot, and the wheel shows and sets the engine's mod
// wheel. Main thread, inside a frame.
#include <cstdint>
#include <set>

#include "ui/core/rect.h"
#include "ui/param/param.h"
#include "ui/theme/palette.h"

namespace lumo::instrument {
class Performance;
struct LiveSnapshot;
} // namespace lumo::instrument

namespace lumo::editor {

struct EditorContext;

// The keys drawn, C2 to C6 (C4 = 60).
inline constexpr std::int32_t kKeysLowNote = 36;
inline constexpr std::int32_t kKeysHighNote = 84;
inline constexpr std::uint32_t kKeysLitColour = lumo::ui::palette(lumo::ui::Col::KeysLit);

// The wheel as a toolkit parameter: its value is read back from the engine, so
// it follows a mod wheel the host sends too.
class ModWheelParam final : public lumo::ui::Param {
public:
    ModWheelParam(const lumo::instrument::LiveSnapshot* snapshot, lumo::instrument::Performance* performance);
    const lumo::ui::ParamInfo& info() const override;
    float value() const override;
    void setValue(float v) override;
    void beginEdit() override {}
    void endEdit() override {}

private:
    const lumo::instrument::LiveSnapshot* snapshot_;
    lumo::instrument::Performance* performance_;
};

class KeysPanel {
public:
    // computerKeys: the computer keyboard plays too (only in a window with a host).
    void draw(const lumo::ui::Rect& rect, EditorContext& context, bool computerKeys);
    // Hiding releases every note the panel holds.
    void setShown(bool show, EditorContext& context);
    bool shown() const { return shown_; }
    // One note-off (velocity 0) per held note, in rising order; the view calls
    // it when it goes away, so that no key is left sounding.
    void releaseAll(EditorContext& context);
    // Notes this panel started and has not released.
    const std::set<std::int32_t>& held() const { return held_; }

private:
    bool shown_ = false;
    std::set<std::int32_t> held_;
};

} // namespace lumo::editor
