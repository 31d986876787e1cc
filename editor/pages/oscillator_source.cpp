/*
 * Draws an oscillator's wavetable panel: a source button with its picker, the position knob, a
 * plot of the current cycle and a stacked plot of the table's frames. Each draw first collects a
 * finished file dialog, then takes hold of the slot's table, brings the cached frames up to date
 * and draws from those. The picker returns an import kind, which opens a file dialog; its answer
 * arrives in a later draw, so the target oscillator and kind are kept as members in between. An
 * import error text is also kept across draws, and it is what keeps the failure dialog showing.
 */
#include "editor/pages/oscillator_source.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "editor/graphs/shape_previews.h"
#include "editor/knobs/param_knob.h"
#include "editor/pages/oscillators_layout.h"
#include "editor/pages/oscillators_page.h"
#include "editor/view/editor_context.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/synth_view.h"
#include "engine/dsp/voice/wavetable.h"
#include "engine/param_store.h"
#include "engine/param_table.h"
#include "engine/patch.h"
#include "plugin/core/patch_edits.h"
#include "plugin/core/preset_session.h"
#include "presets/assets/asset_refs.h"
#include "presets/assets/factory_audio.h"
#include "presets/audio_import/audio_import.h"
#include "presets/platform/files.h"
#include "ui/core/colour.h"
#include "ui/paint/paint.h"
#include "ui/plot/plot.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/popups.h"
#include "ui/widgets/switches.h"
#include "ui/window/file_dialog.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

namespace {

using lumo::ui::Rect;
using namespace osclayout;

// Picker geometry in units: four tiles of 92 x 62 to a row, 8 apart.
constexpr float kTileWidth = 92.0f;
constexpr float kTileHeight = 62.0f;
constexpr float kTileGap = 8.0f;
// Four tiles and three gaps: 4 * 92 + 3 * 8 = 392. The heading widths and import buttons derive
// from this too, so it has to change together with the tile width or gap.
constexpr float kPickerContent = 392.0f;
constexpr float kPickerMargin = 10.0f;
constexpr float kHeading = 18.0f;
constexpr float kButtonRow = 24.0f;

// The cycle and frames views keep their curves this far inside their frames,
// clear of the border and its rounded corners.
constexpr float kViewPadding = 4.0f;
// Has to stay the index of "Granular" in oscillatorModeName; finishImport writes it to the mode
// row after a sample import.
constexpr std::int32_t kGranularMode = 4;
constexpr float kSampleGrainSource = 1.0f;

struct ImportButton {
    const char* id;
    const char* label;
    const char* tooltip;
};
// The index in this table is the import kind: drawPicker returns it, requestImport stores it and
// finishImport compares it with kImportSample and kImportScanned. Reordering the rows without
// those constants would run the wrong importer.
constexpr ImportButton kImportButtons[3] = {
    {"importCycle", "One cycle", "An audio file read as a single cycle"},
    {"importScan", "Scanned", "A longer file sliced into frames that Position scans through"},
    {"importSample", "Sample", "An audio file this oscillator plays grains of"},
};

// Turns a picker rectangle from layout units into screen pixels. The origin is already in pixels,
// so it is added after scaling and not scaled itself.
Rect scaled(const Rect& r, ImVec2 origin) {
    const float s = lumo::ui::scale();
    return Rect{origin.x + r.x * s, origin.y + r.y * s, r.width * s, r.height * s};
}

} // namespace

// There are two table slots for three oscillators: index 1 has slot 1 to itself, while 0 and 2
// share slot 0. A table chosen or imported for either of those two therefore changes both.
std::uint32_t tableSlotOf(std::int32_t oscillator) { return oscillator == 1 ? 1u : 0u; }

bool usesWavetable(std::int32_t mode) { return mode == 0 || mode == kGranularMode; }

// The range check guards the array index, so a mode outside 0 to 4 yields "?". The order of the
// names must follow the mode numbers tested in usesWavetable.
std::string_view oscillatorModeName(std::int32_t mode) {
    static constexpr std::string_view kNames[5] = {"Wavetable", "SuperSaw", "Karplus-Strong", "Modal", "Granular"};
    if (mode < 0 || mode > 4) return "?";
    return kNames[mode];
}

// The result points into the patch and lives no longer than that string does; callers that need it
// past an edit copy it. A slot other than 0 or 1 gives null.
const std::string* tableReferenceOf(const lumo::instrument::Patch& patch, std::int32_t slot) {
    switch (slot) {
    case 0: return &patch.wavetable1;
    case 1: return &patch.wavetable2;
    default: return nullptr;
    }
}

// Unlike tables, samples are not shared: each of the three oscillators has its own reference. The
// pointer has the same lifetime limits as in tableReferenceOf.
const std::string* sampleReferenceOf(const lumo::instrument::Patch& patch, std::int32_t oscillator) {
    switch (oscillator) {
    case 0: return &patch.sample1;
    case 1: return &patch.sample2;
    case 2: return &patch.sample3;
    default: return nullptr;
    }
}

// Starts from the general display name and replaces it with the source file name of a bundled
// table when the reference is the bundled prefix followed by that record's path. If several
// records match, the last one wins.
std::string sourceDisplayName(const lumo::instrument::Patch& patch, std::string_view reference) {
    std::string shown(lumo::instrument::wavetableDisplayName(reference));
    for (const lumo::instrument::BundledWavetable& record : patch.bundledWavetables) {
        if (record.sourceFile.empty()) continue;
        // Comparing the sizes first means the two substring checks together prove full equality,
        // without building a joined string for each record.
        if (reference.size() == lumo::instrument::kBundledPrefix.size() + record.path.size() &&
            reference.starts_with(lumo::instrument::kBundledPrefix) &&
            reference.substr(lumo::instrument::kBundledPrefix.size()) == record.path)
            shown = record.sourceFile;
    }
    return shown;
}

// Spreads the values over the full width and centres them vertically. A value of 1 lies 0.45 of
// the height above the middle, so the range -1 to 1 fills 90% of the rectangle.
void drawWaveThumbnail(ImDrawList* list, const Rect& rect, const std::vector<float>& values, std::uint32_t colour) {
    const std::size_t n = values.size();
    // One point has no width to spread over and would divide by n - 1 = 0 below.
    if (n < 2 || list == nullptr) return;
    std::vector<ImVec2> points(n);
    const float mid = rect.y + 0.5f * rect.height;
    for (std::size_t i = 0; i < n; ++i) {
        const float x = rect.x + static_cast<float>(i) * rect.width / static_cast<float>(n - 1);
        points[i] = ImVec2(x, mid - 0.45f * rect.height * values[i]);
    }
    lumo::ui::polyline(list, points, colour, 1.5f);
}

// Lays out the picker in units from an origin of 0, 0, with one tile per catalogue entry in the
// same order, so that drawPicker can pair them by index. For a first group of six entries the
// heading is at y 0, four tiles at y 18, and the other two at y 18 + 62 + 8 = 88 with x 0 and 100.
PickerLayout pickerLayout() {
    PickerLayout layout;
    const auto catalogue = lumo::instrument::factoryWavetables();
    float y = 0.0f;
    int column = 0;
    bool anyRow = false;
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        // A heading starts wherever the flag differs from the previous entry's, so the entries of
        // a group must be adjacent in the catalogue; a split group would get its heading twice.
        if (i == 0 || catalogue[i].basic != catalogue[i - 1].basic) {
            // While tiles are placed, y stays at the top of the open row, so that row has to be
            // closed before a heading goes below it. Ahead of the first heading there is no row to
            // close.
            if (anyRow) y += kTileHeight + kTileGap;
            layout.headings.push_back({Rect{0.0f, y, kPickerContent, kHeading}, catalogue[i].basic});
            y += kHeading;
            column = 0;
        } else if (column == 4) {
            y += kTileHeight + kTileGap;
            column = 0;
        }
        layout.tiles.push_back(Rect{static_cast<float>(column) * (kTileWidth + kTileGap), y, kTileWidth, kTileHeight});
        anyRow = true;
        ++column;
    }
    if (anyRow) y += kTileHeight + kTileGap;
    layout.importHeading = Rect{0.0f, y, kPickerContent, kHeading};
    y += kHeading;
    // Three buttons and two gaps fill the content width: (392 - 16) / 3 is about 125.3 units each.
    const float buttonWidth = (kPickerContent - 2.0f * kTileGap) / 3.0f;
    for (int k = 0; k < 3; ++k)
        layout.importButtons[k] =
            Rect{static_cast<float>(k) * (buttonWidth + kTileGap), y, buttonWidth, kButtonRow};
    layout.height = y + kButtonRow;
    return layout;
}

// Finds the frame whose evenly spaced position in 0 to 1 is nearest. With 5 frames the step is
// 0.25, so position 0.6 is 0.1 from frame 2 and 0.15 from frame 3, and the result is 2. The strict
// comparison gives a tie to the lower frame.
std::size_t currentFrameIndex(std::size_t frameCount, float position) {
    // Zero frames also give index 0, so a caller must check the result against the count before
    // using it.
    if (frameCount < 2) return 0;
    const float step = 1.0f / static_cast<float>(frameCount - 1);
    std::size_t best = 0;
    float bestDistance = std::fabs(position);
    for (std::size_t i = 1; i < frameCount; ++i) {
        const float d = std::fabs(static_cast<float>(i) * step - position);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void OscillatorSource::draw(const Rect& area, EditorContext& context, lumo::instrument::PresetSession* session,
                            std::int32_t oscillator) {
    // Runs before the area check so that a dialog's answer is taken even while the panel has no
    // room, and before the table is fetched so that the views below start from the slot's state
    // after the import.
    finishImport(context);
    if (!area.hasArea()) {
        // The dialog of a failed import still shows while the panel has no room.
        drawSourceRow(Rect{area.x, area.y, 0.0f, 0.0f}, context, session, oscillator, false);
        return;
    }
    const OscillatorSlot& rows = oscillatorSlot(oscillator);
    const int mode = nearestInt(context.store->get(static_cast<int>(rows.mode)));
    const bool wavetableMode = usesWavetable(mode);
    const std::uint32_t slot = tableSlotOf(oscillator);
    // Null before a patch installs a table; an empty table has no levels. A
    // choice or an import in this frame swaps the slot's table and frees the
    // old one, so the views hold it for the rest of the frame.
    std::shared_ptr<const lumo::dsp::Wavetable> held;
    if (context.engine != nullptr) held = context.engine->wavetable(slot);
    const lumo::dsp::Wavetable* table = held.get();
    std::string ref;
    std::uint64_t stamp = 0;
    if (session != nullptr) {
        if (const std::string* r = tableReferenceOf(session->currentPatch(), static_cast<std::int32_t>(slot))) ref = *r;
        // The reference can stay the same while a patch load or an import replaces the audio
        // behind it. Both counters go into the stamp so that refreshFrames notices this.
        stamp = session->loadCounter() + session->tracked().importCount();
    }
    // Comes before the source row, so a table picked during this draw reaches the cached frames on
    // the next one. Until then both views agree on the held table.
    refreshFrames(table, static_cast<std::int32_t>(slot), ref, stamp);

    lumo::ui::Panel panel = lumo::ui::beginPanel(area, "Wavetable");
    Rect content = panel.content;
    drawSourceRow(content.cutTop(units(24.0f)), context, session, oscillator, wavetableMode);
    content.cutTop(units(8.0f));

    std::string message;
    // An empty message stands for a mode that plays a table; otherwise the same text goes to the
    // knob and onto the cover over the views.
    if (!wavetableMode) message = "No wavetable in " + std::string(oscillatorModeName(mode)) + " mode.";

    const Rect knobColumn = content.cutLeft(units(110.0f));
    paramKnob(knobColumn, context, rows.position, "Position", message.empty() ? nullptr : message.c_str());
    content.cutLeft(units(8.0f));

    // Two equal views with an 8-unit gap between them: at scale 1, a remaining width of 308 gives
    // 150 each. The clamp keeps a narrow panel from producing a negative width.
    const float cycleWidth = std::max(content.width - units(8.0f), 0.0f) * 0.5f;
    const Rect cycle = content.cutLeft(cycleWidth);
    content.cutLeft(units(8.0f));
    const Rect framesView = content;
    context.markArea("wavetableCycle", cycle);
    context.markArea("wavetableFrames", framesView);
    const float position = context.store->get(static_cast<int>(rows.position));
    drawCycle(cycle, table, position);
    drawFrames(framesView, context, rows.position, wavetableMode);

    if (!wavetableMode) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        // One rectangle spans both views and the gap between them. It is drawn after the plots so
        // that it lies on top of them.
        const Rect cover{cycle.x, cycle.y, framesView.x + framesView.width - cycle.x,
                         framesView.y + framesView.height - cycle.y};
        lumo::ui::rectFilled(list, cover, palette(Col::Shade), 4.0f);
        lumo::ui::drawLabel(list, cover, message, 2, palette(Col::TextDim), 1);
    }
    lumo::ui::endPanel(panel);
}

// Draws the source button and picker when the row has an area, and the import failure dialog in
// either case. Without a session the label keeps its default text.
void OscillatorSource::drawSourceRow(const Rect& row, EditorContext& context, lumo::instrument::PresetSession* session,
                                     std::int32_t oscillator, bool wavetableMode) {
    const std::uint32_t slot = tableSlotOf(oscillator);
    std::string label = "Analog Stack";
    if (session != nullptr) {
        const lumo::instrument::Patch& patch = session->currentPatch();
        const std::string* ref = tableReferenceOf(patch, static_cast<std::int32_t>(slot));
        label = sourceDisplayName(patch, ref != nullptr ? std::string_view(*ref) : std::string_view());
    }
    if (row.hasArea()) {
        lumo::ui::ButtonOptions options;
        options.style = 0;
        options.sizing = lumo::ui::Sizing{1, 160.0f};
        options.alignX = 2;
        options.disabled = !wavetableMode;
        options.tooltip = oscillator == 2 ? "OSC3 plays OSC1's table. Choosing one here changes both."
                                          : "Choose the table this oscillator plays";
        // cutRight shrinks the rectangle it is called on, so it works on a copy; the button and
        // the label still need the full row.
        Rect buttonArea = row;
        const Rect button = buttonArea.cutRight(units(160.0f));
        context.markArea("wavetableSource", button);
        if (lumo::ui::button("wavetableSource", row, label, options)) lumo::ui::openPopup(kPickerPopupId);
        lumo::ui::drawLabel(ImGui::GetWindowDrawList(), row, "Source", 1, palette(Col::TextDim), 0);
        // Called on every draw, not just after a click, because the picker itself finds out
        // whether its popup is open. It returns -1 when no import was asked for.
        const std::int32_t kind = drawPicker(row, context, session, oscillator);
        if (kind >= 0) requestImport(oscillator, kind);
    }

    if (!importError.empty()) {
        const lumo::ui::DialogResult shown =
            lumo::ui::confirmDialog(kImportFailedDialogId, "Import failed", importError, "OK", nullptr);
        // The text is kept for as long as the dialog reports itself open. Clearing it on any other
        // answer stops the dialog from being drawn again.
        if (shown != lumo::ui::kConfirmOpen) importError.clear();
    }
}

// Draws the popup if it is open and applies a clicked tile at once through the patch edits. An
// import button is only reported, as its index 0 to 2, and the caller opens the file dialog; -1
// means none was clicked.
std::int32_t OscillatorSource::drawPicker(const Rect& row, EditorContext& context,
                                          lumo::instrument::PresetSession* session, std::int32_t oscillator) {
    Rect anchorArea = row;
    const Rect anchor = anchorArea.cutRight(units(kPickerContent));
    const ImVec2 size(units(kPickerContent + 2.0f * kPickerMargin), 0.0f);
    if (!lumo::ui::dropdownPopup(kPickerPopupId, anchor, size)) return -1;

    const std::uint32_t slot = tableSlotOf(oscillator);
    // A copy, because choosing a tile inside the loop edits the patch while later tiles are still
    // compared with this reference.
    std::string ref;
    if (session != nullptr)
        if (const std::string* r = tableReferenceOf(session->currentPatch(), static_cast<std::int32_t>(slot))) ref = *r;

    ImDrawList* list = ImGui::GetWindowDrawList();
    // Taken once the popup has begun, so that the layout's 0, 0 falls on the popup's own content
    // start.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const PickerLayout layout = pickerLayout();
    const auto catalogue = lumo::instrument::factoryWavetables();
    std::int32_t requested = -1;
    bool close = false;

    for (const PickerLayout::Heading& h : layout.headings)
        lumo::ui::drawLabel(list, scaled(h.rect, origin), h.basic ? "Basic" : "Character", 3, palette(Col::TextDim), 0);
    for (std::size_t i = 0; i < catalogue.size() && i < layout.tiles.size(); ++i) {
        const lumo::instrument::FactoryWavetable& entry = catalogue[i];
        const Rect tile = scaled(layout.tiles[i], origin);
        const std::string id = "wtTile" + std::string(entry.id);
        context.markArea(id, tile);
        lumo::ui::HitTarget target;
        target.shape = 3;
        target.rect = tile;
        const lumo::ui::Interaction state = lumo::ui::interact(id.c_str(), target);
        const bool selected = entry.id == ref;
        lumo::ui::rectFilled(list, tile, state.hovered ? palette(Col::ButtonHovered) : palette(Col::Button), 4.0f);
        if (selected) lumo::ui::rectOutline(list, tile, palette(Col::AccentDark), 4.0f, 1.0f);
        const float inset = units(4.0f);
        Rect inner = tile.inset(inset);
        const Rect name = inner.cutBottom(units(14.0f));
        lumo::ui::drawLabel(list, name, entry.displayName, 0, selected ? palette(Col::Text) : palette(Col::TextDim), 1);
        drawWaveThumbnail(list, inner, factoryThumbnail(i), selected ? palette(Col::Accent) : palette(Col::TextDim));
        // The loop goes on after a click so that the remaining tiles are still drawn in this
        // frame; closing is left to the end.
        if (state.clicked && context.edits != nullptr) {
            context.edits->chooseWavetable(slot, entry.id);
            close = true;
        }
    }

    lumo::ui::drawLabel(list, scaled(layout.importHeading, origin), "Import", 3, palette(Col::TextDim), 0);
    for (int k = 0; k < 3; ++k) {
        const Rect box = scaled(layout.importButtons[k], origin);
        context.markArea(kImportButtons[k].id, box);
        lumo::ui::ButtonOptions options;
        options.style = 0;
        options.sizing = lumo::ui::Sizing{2, 0.0f};
        options.alignX = 1;
        options.tooltip = kImportButtons[k].tooltip;
        if (lumo::ui::button(kImportButtons[k].id, box, kImportButtons[k].label, options)) {
            requested = k;
            close = true;
        }
    }
    // The tiles are painted at computed positions, so this item reserves the extent of the whole
    // picker in the popup.
    ImGui::Dummy(ImVec2(units(kPickerContent), units(layout.height)));
    if (close) lumo::ui::closePopup();
    lumo::ui::endPopup();
    return requested;
}

// Opens the file dialog and remembers whom the answer is for. If the request is refused, it
// returns false before touching the members, so an import already waiting keeps its own target.
bool OscillatorSource::requestImport(std::int32_t oscillator, std::int32_t kind) {
    lumo::ui::FileDialogRequest request;
    request.kind = lumo::ui::kOpenFiles;
    request.title = kind == kImportSample ? "Import a granular sample" : "Import a wavetable";
    request.filters.push_back(lumo::ui::FileFilter{"Audio", {"wav", "flac", "mp3"}});
    if (!lumo::ui::requestFileDialog(kImportDialogId, request)) return false;
    importOscillator = std::clamp(oscillator, 0, 2);
    importKind = std::clamp(kind, 0, 2);
    return true;
}

// Takes the dialog's answer, if there is one, and applies it to the oscillator and kind stored by
// requestImport, not to the oscillator being drawn now, which may have changed meanwhile. A
// failure at any stage sets importError and opens the dialog that drawSourceRow draws.
void OscillatorSource::finishImport(EditorContext& context) {
    const std::optional<lumo::ui::FileDialogResult> result = lumo::ui::takeFileDialogResult(kImportDialogId);
    if (!result) return;
    if (result->status == lumo::ui::kDialogFailed) {
        importError = "The file dialog did not open.";
        lumo::ui::openPopup(kImportFailedDialogId);
        return;
    }
    // A dialog closed without a choice is no error and ends here silently.
    if (result->status != lumo::ui::kDialogChosen || result->paths.empty()) return;
    const std::optional<std::filesystem::path> path = lumo::instrument::utf8ToPath(result->paths.front());
    if (!path) {
        importError = "The chosen file name could not be read.";
        lumo::ui::openPopup(kImportFailedDialogId);
        return;
    }

    lumo::instrument::ImportedAudio audio;
    if (importKind == kImportSample) {
        audio = lumo::instrument::importSample(*path);
        if (audio.ok && context.edits != nullptr) {
            context.edits->importSample(static_cast<std::uint32_t>(importOscillator), audio);
            const OscillatorSlot& rows = oscillatorSlot(importOscillator);
            // A sample import also changes two parameters: the mode becomes 4, granular, and the
            // seventh grain row becomes 1. Both wait for a successful import, so a file that
            // cannot be read leaves the oscillator as it was.
            setWhole(*context.store, rows.mode, static_cast<float>(kGranularMode));
            setWhole(*context.store, rows.grains[6], kSampleGrainSource);
        }
    } else {
        audio = lumo::instrument::importWavetable(*path, importKind == kImportScanned);
        if (audio.ok && context.edits != nullptr)
            context.edits->importWavetable(tableSlotOf(importOscillator), audio);
    }
    if (!audio.ok) {
        importError = audio.error.empty() ? "The file could not be imported." : audio.error;
        lumo::ui::openPopup(kImportFailedDialogId);
    }
}

// Rebuilds the cached frames when the slot, the reference or the stamp differs from the last
// build. An empty cache never counts as current, so a table that was still missing on one draw is
// picked up once it exists, even under an unchanged key.
void OscillatorSource::refreshFrames(const lumo::dsp::Wavetable* table, std::int32_t slot, const std::string& ref,
                                     std::uint64_t stamp) {
    if (slot == cachedSlot && ref == cachedRef && stamp == cachedStamp && !frames.empty()) return;
    cachedSlot = slot;
    cachedRef = ref;
    cachedStamp = stamp;
    frames.clear();
    // No table yet, or one without levels: nothing to show.
    if (table == nullptr || table->levels.empty() || table->frameCount < 1) return;
    // A table with more frames than the view holds is sampled at evenly spaced positions, first
    // and last included: five curves are taken at 0, 0.25, 0.5, 0.75 and 1. A single curve uses 0,
    // which avoids dividing by zero.
    const std::size_t n = std::min(static_cast<std::size_t>(table->frameCount), kViewFrames);
    frames.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float p = n < 2 ? 0.0f : static_cast<float>(i) / static_cast<float>(n - 1);
        frames.push_back(sampleWavetableFrame(*table, p, kViewFramePoints));
    }
    // One peak is shared by all frames, so their relative heights survive: peaks of 0.5 and 0.25
    // become 1 and 0.5. Values that are not finite do not count towards it, and a silent table
    // skips the division by zero.
    float peak = 0.0f;
    for (const auto& f : frames)
        for (const float v : f)
            if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
    if (peak > 0.0f)
        for (auto& f : frames)
            for (float& v : f) v /= peak;
}

// Samples the table anew at the exact position on each draw. The cached frames would not do here,
// as they exist at fixed positions and have been normalised.
void OscillatorSource::drawCycle(const Rect& area, const lumo::dsp::Wavetable* table, float position) {
    if (!area.hasArea()) return;
    std::vector<float> values;
    if (table != nullptr) values = sampleWavetableFrame(*table, position, kCyclePoints);
    // Forces the length the x axis is computed for; without a table this gives a flat line at
    // zero.
    values.resize(static_cast<std::size_t>(kCyclePoints), 0.0f);
    float peak = 0.0f;
    for (const float v : values)
        if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
    // The range grows with a loud cycle but never shrinks below 1.1, so a quiet one looks quiet: a
    // peak of 2 gives -2.2 to 2.2, a peak of 0.5 still gives -1.1 to 1.1.
    const float r = std::max(peak, 1.0f) * 1.1f;
    std::vector<float> xs(values.size());
    for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<float>(i) / static_cast<float>(kCyclePoints - 1);

    lumo::ui::PlotStyle style;
    style.title = "Cycle";
    style.framed = true;
    style.padding = kViewPadding;
    lumo::ui::Plot plot =
        lumo::ui::beginPlot("wavetableCycle", area, lumo::ui::PlotAxis(0.0f, 1.0f), lumo::ui::PlotAxis(-r, r), style);
    lumo::ui::plotHLine(plot, 0.0f, palette(Col::GridMinor), 1.0f);
    lumo::ui::plotFill(plot, xs, values, 0.0f, palette(Col::AccentFill));
    lumo::ui::plotLine(plot, xs, values, palette(Col::Accent), 1.5f);
    lumo::ui::plotPointer(plot);
    lumo::ui::endPlot(plot);
}

// Stacks the cached frames with the first at the top and the last at the bottom, marks the current
// position and, in a wavetable mode, lets a drag set it. The plot is drawn before the drag is
// handled, so the highlight follows on the next draw.
void OscillatorSource::drawFrames(const Rect& area, EditorContext& context, std::uint32_t positionRow,
                                  bool wavetableMode) {
    if (!area.hasArea()) return;
    lumo::ui::PlotStyle style;
    style.title = "Frames";
    style.framed = true;
    style.padding = kViewPadding;
    lumo::ui::Plot plot = lumo::ui::beginPlot("wavetableFrames", area, lumo::ui::PlotAxis(0.0f, 1.0f),
                                              lumo::ui::PlotAxis(-0.12f, 1.12f), style);
    const float pos = context.store->get(static_cast<int>(positionRow));
    const std::size_t n = frames.size();
    const float step = n >= 2 ? 1.0f / static_cast<float>(n - 1) : 1.0f;
    // The amplitude is a share of the spacing between baselines. Five frames give a step of 0.25
    // and an amplitude of 0.175, so frame 1 swings around its baseline of 0.75 between 0.575 and
    // 0.925.
    const float amplitude = n >= 2 ? 0.7f * step : 0.4f;
    const std::size_t current = currentFrameIndex(n, pos);

    std::vector<float> xs(static_cast<std::size_t>(kViewFramePoints));
    for (std::size_t j = 0; j < xs.size(); ++j)
        xs[j] = static_cast<float>(j) / static_cast<float>(kViewFramePoints - 1);
    std::vector<float> ys;
    const auto drawFrame = [&](std::size_t i, std::uint32_t colour, float thickness) {
        const float baseline = n >= 2 ? 1.0f - static_cast<float>(i) * step : 0.5f;
        const std::vector<float>& f = frames[i];
        ys.resize(f.size());
        for (std::size_t j = 0; j < f.size(); ++j) ys[j] = baseline + amplitude * f[j];
        lumo::ui::plotLine(plot, xs, ys, colour, thickness);
    };
    // A table that is missing or has no frames draws no frame at all.
    for (std::size_t i = 0; i < n; ++i)
        if (i != current) drawFrame(i, palette(Col::AccentDark), 1.0f);
    // The current frame was left out of the loop and comes last so that its neighbours do not
    // cover it. The check also covers an empty cache, where the index is 0 and there is no frame
    // to read.
    if (current < n) drawFrame(current, palette(Col::Accent), 1.6f);
    if (n >= 2) lumo::ui::plotHLine(plot, 1.0f - pos, palette(Col::AccentLight), 1.0f);

    const lumo::ui::PlotPointer pointer = lumo::ui::plotPointer(plot);
    if (wavetableMode) {
        const int row = static_cast<int>(positionRow);
        // The gesture is opened before the first value is set and closed after the last, so the
        // whole drag lies within one gesture.
        if (pointer.started) context.store->beginGesture(row);
        // Inverts the baseline mapping, as position 0 is at the top. The axis runs from -0.12 to
        // 1.12, so the clamp is needed near its ends: a pointer at y 1.12 would give -0.12 and is
        // set to 0.
        if (pointer.held) context.store->set(row, std::clamp(1.0f - pointer.y, 0.0f, 1.0f));
        if (pointer.ended) context.store->endGesture(row);
    }
    lumo::ui::endPlot(plot);
}

} // namespace lumo::editor
