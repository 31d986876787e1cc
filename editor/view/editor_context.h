#pragma once
// What every page, strip and panel of the editor receives: the objects that
// change the sound, the live values to display, and the view's navigation.
#include <bitset>
#include <cstdint>
#include <map>
#include <string>

#include "engine/param_row.h"
#include "ui/core/rect.h"

namespace lumo::instrument {
class ParamStore;
class PatchEdits;
class Performance;
class PresetSession;
struct LiveSnapshot;
struct ScopeCapture;
class SynthView;
class PhrasePlayer;
} // namespace lumo::instrument

namespace lumo::editor {

class MovementEditor;
class SpectrumAnalysis;
class DeviceSettingsProvider;

enum ViewMode : std::uint32_t {
    kAdvancedMode = 0, // "PRO"
    kSimpleMode = 1,   // "S!MPLE"
};

enum PageIndex : std::int32_t {
    kOscillatorsPage = 0,
    kFilterAmpPage = 1,
    kModulationPage = 2,
    kMatrixPage = 3,
    kEffectsPage = 4,
    kPerformPage = 5,
    kMotionPage = 6,
};
inline constexpr std::int32_t kAdvancedPageCount = 7;

enum SimplePageIndex : std::int32_t {
    kSimpleSoundPage = 0,
    kSimpleMotionPage = 1,
};

// What the plug-in core hands the view besides the store, the session, the
// engine and the settings. Null members are replaced by the view's own
// do-nothing objects (or, for phrases, mean no audition settings).
struct EditorHooks {
    lumo::instrument::Performance* performance = nullptr;
    const lumo::instrument::LiveSnapshot* snapshot = nullptr;
    lumo::instrument::PhrasePlayer* phrases = nullptr;
    DeviceSettingsProvider* deviceSettings = nullptr;
    lumo::instrument::ScopeCapture* scope = nullptr; // the output blocks behind the spectrum
};

struct EditorContext {
    lumo::instrument::ParamStore* store = nullptr;
    lumo::instrument::PatchEdits* edits = nullptr; // the session's tracked edits, named for undo
    const lumo::instrument::SynthView* engine = nullptr; // the patch and what plays, read without a lock
    std::map<std::string, lumo::ui::Rect, std::less<>>* areas = nullptr; // null in the plug-in
    lumo::instrument::Performance* performance = nullptr;
    const lumo::instrument::LiveSnapshot* snapshot = nullptr;
    SpectrumAnalysis* spectrum = nullptr;
    lumo::instrument::PresetSession* session = nullptr;
    MovementEditor* movement = nullptr;
    std::uint32_t mode = kAdvancedMode;
    std::int32_t page = kFilterAmpPage; // not persisted
    std::int32_t simplePage = kSimpleSoundPage;
    float scale = 1.0f; // the "ui.size" preference; layout uses lumo::ui::scale()
    // Rows whose store gesture a widget of the view has begun and not ended:
    // the view ends them when it goes away in the middle of a drag.
    std::bitset<lumo::instrument::kParamCount> openGestures;

    // The live engine's rate for graphs and analysis: 48,000 while the engine
    // reports none (not yet prepared, or a rate that is not a positive number).
    double sampleRate() const;

    // Records a named screen area when a registry is set; nothing otherwise.
    void markArea(std::string_view name, const lumo::ui::Rect& rect);
};

} // namespace lumo::editor
