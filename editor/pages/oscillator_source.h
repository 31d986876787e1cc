#pragma once
// The lower half of the Oscillators page: where the shown oscillator's sound
// comes from. The table it plays (a button that opens the picker of factory
// tables and audio imports), one cycle at the current position, and a stack of
// the table's frames that Position scans. Choices and imports go through the
// session's tracked edits, so each is one named undo step. Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/core/rect.h"

namespace lumo::dsp {
class Wavetable;
}
namespace lumo::instrument {
class PresetSession;
struct Patch;
} // namespace lumo::instrument

namespace lumo::editor {

struct EditorContext;

// What an import reads the chosen file as.
enum ImportKind : std::int32_t {
    kImportCycle = 0,   // one single cycle
    kImportScanned = 1, // a table sliced into frames
    kImportSample = 2,  // a granular sample
};

// The file dialog's owner id and the dialog that reports a failed import.
inline constexpr const char* kImportDialogId = "wavetableImport";
inline constexpr const char* kImportFailedDialogId = "wavetableImportFailed";
inline constexpr const char* kPickerPopupId = "wavetablePicker";

// Frames of the frames view: at most this many, each this many points.
inline constexpr std::size_t kViewFrames = 40;
inline constexpr std::int32_t kViewFramePoints = 96;
inline constexpr std::int32_t kCyclePoints = 256;

// The engine's wavetable slot an oscillator plays: oscillators 1 and 3 (index
// 0 and 2) share slot 0, oscillator 2 plays slot 1.
std::uint32_t tableSlotOf(std::int32_t oscillator);
// Wavetable (0) and Granular (4) read the table; the other modes do not.
bool usesWavetable(std::int32_t mode);
// "Wavetable", "SuperSaw", "Karplus-Strong", "Modal", "Granular"; "?" otherwise.
std::string_view oscillatorModeName(std::int32_t mode);

// The patch's table reference of slot 0 or 1 and sample reference of
// oscillator 0..2, both counted from 0; null for any other index.
const std::string* tableReferenceOf(const lumo::instrument::Patch& patch, std::int32_t slot);
const std::string* sampleReferenceOf(const lumo::instrument::Patch& patch, std::int32_t oscillator);
// The source button's text for a table reference: the catalogue's name, or
// the source file of the imported table the reference names when the patch
// keeps one (the last such record counts).
std::string sourceDisplayName(const lumo::instrument::Patch& patch, std::string_view reference);

// n values as one polyline, 1.5 units thick: x spread over the rectangle's
// width, value v at the middle minus 0.45 of the height times v. Colour 0xAARRGGBB.
void drawWaveThumbnail(ImDrawList* list, const lumo::ui::Rect& rect, const std::vector<float>& values,
                       std::uint32_t colour);

// The layout of the picker's content (392 units wide) in units, from its
// top-left corner: one rectangle per factory table in catalogue order, the
// group headings, the "Import" heading and the three import buttons.
struct PickerLayout {
    struct Heading {
        lumo::ui::Rect rect;
        bool basic = false;
    };
    std::vector<lumo::ui::Rect> tiles;
    std::vector<Heading> headings;
    lumo::ui::Rect importHeading;
    lumo::ui::Rect importButtons[3];
    float height = 0.0f;
};
PickerLayout pickerLayout();

struct OscillatorSource {
    std::int32_t cachedSlot = -1;
    std::string cachedRef;
    std::uint64_t cachedStamp = 0;
    std::vector<std::vector<float>> frames; // up to 40 frames of 96 values, normalised together
    std::int32_t importOscillator = 0;
    std::int32_t importKind = kImportCycle;
    std::string importError; // shown in the "Import failed" dialog while not empty

    // The "Wavetable" panel of oscillator 0..2.
    void draw(const lumo::ui::Rect& area, EditorContext& context, lumo::instrument::PresetSession* session,
              std::int32_t oscillator);
    void drawSourceRow(const lumo::ui::Rect& row, EditorContext& context, lumo::instrument::PresetSession* session,
                       std::int32_t oscillator, bool wavetableMode);
    // The picker popup while it is open; the import kind whose button was
    // clicked, or -1. The caller asks for the file outside the popup, so that
    // the request and the result share one id scope.
    std::int32_t drawPicker(const lumo::ui::Rect& row, EditorContext& context, lumo::instrument::PresetSession* session,
                            std::int32_t oscillator);
    // Queues the file dialog; false (and nothing remembered) when another
    // dialog is pending or open.
    bool requestImport(std::int32_t oscillator, std::int32_t kind);
    // Takes the dialog's answer, when there is one, and imports the file.
    void finishImport(EditorContext& context);
    void refreshFrames(const lumo::dsp::Wavetable* table, std::int32_t slot, const std::string& ref,
                       std::uint64_t stamp);
    void drawCycle(const lumo::ui::Rect& area, const lumo::dsp::Wavetable* table, float position);
    void drawFrames(const lumo::ui::Rect& area, EditorContext& context, std::uint32_t positionRow, bool wavetableMode);
};

// The frame the frames view highlights: the first with the smallest distance
// between its place (i / (n - 1)) and the position; 0 for fewer than two frames.
std::size_t currentFrameIndex(std::size_t frameCount, float position);

} // namespace lumo::editor
