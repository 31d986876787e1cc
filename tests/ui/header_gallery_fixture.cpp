/*
 * Draws several variants of the header bar, and the settings window, with fixed sample content.
 * The header view's draw() fills one model, takes the full header's height from it, and then
 * changes copies of it for the narrow and repeated headers. The drawn areas and the results of the
 * full and narrow headers are left in public members, which hold the values of the last frame.
 * Both views keep an opened_ flag, so their popup is requested on one frame only, while the
 * contents are submitted again on each draw().
 */
#include "header_gallery_fixture.h"

#include <imgui.h>

#include "ui/chrome/icons.h"
#include "ui/chrome/transport.h"
#include "ui/core/context.h"
#include "ui/widgets/help.h"
#include "ui/widgets/menus.h"

namespace lumo::ui::test {

namespace {

// A parameter over a float of the view.
class FloatRef final : public Param {
public:
    // Keeps references only, so info and value must outlive the object. draw() creates these on
    // the stack each frame over member floats, so a value set through them is still there in the
    // next frame.
    FloatRef(const ParamInfo& info, float& value) : info_(info), value_(value) {}
    const ParamInfo& info() const override { return info_; }
    float value() const override { return value_; }
    void setValue(float v) override { value_ = v; }
    void beginEdit() override {}
    void endEdit() override {}

private:
    const ParamInfo& info_;
    float& value_;
};

constexpr HelpRow kKeysRows[] = {{"A - K", "Play notes"}, {"Z / X", "Octave down / up"}};
constexpr HelpSection kHelp[] = {{"Keyboard", kKeysRows}};

} // namespace

HeaderGalleryView::HeaderGalleryView(bool menuOpen) : menuOpen_(menuOpen) {
    tempoInfo_.name = "Tempo";
    tempoInfo_.min = 20.0f;
    tempoInfo_.max = 300.0f;
    tempoInfo_.def = 120.0f;
    swingInfo_.name = "Swing";
    swingInfo_.min = 0.0f;
    swingInfo_.max = 1.0f;
    marks_ = {IconPainter(), IconPainter(), IconPainter(), IconPainter()};
    // Section 0 puts the entry behind the preset's file commands, after Save As..., and dialog 1
    // makes it ask for a file to open.
    HeaderMenuEntry import;
    import.section = 0;
    import.item = MenuItem("Import Audio...", "", 1, false, true);
    import.dialog = 1;
    entries_.push_back(import);
}

void HeaderGalleryView::draw(const FrameInfo& frame) {
    const float s = frame.scale;
    FloatRef tempo(tempoInfo_, tempo_), swing(swingInfo_, swing_);

    HeaderModel model;
    model.title = "Orvanta";
    model.subtitle = "Wavetable synthesizer";
    model.manual = "https://example.invalid/manual";
    HeaderPreset preset;
    preset.noun = "Preset";
    preset.name = "Glass Pad";
    preset.path = "C:/Presets/Glass Pad.json";
    preset.dirty = true;
    preset.canStep = true;
    preset.canSave = true;
    preset.confirmDiscard = true;
    preset.filters = {{"Presets", {"json"}}};
    model.preset = preset;
    model.undo = HeaderUndo{true, false, "Change cutoff", ""};
    model.status.status = {"Loaded Glass Pad from the factory bank", "", 0};
    model.pages = pages_;
    model.pageMarks = marks_;
    model.page = 1;
    HeaderTransport t;
    t.tempo = &tempo;
    t.state.playing = true;
    t.state.looping = true;
    t.state.beats = 13.5;
    t.options.rewind = t.options.record = t.options.loop = t.options.position = true;
    t.options.swing = &swing;
    model.transport = t;
    model.extraArea = true;
    model.menuEntries = entries_;
    model.help = kHelp;
    model.uiSize = 1.25f;
    model.settings = true;

    const Rect& c = frame.content;
    // headerHeight() reads the model, so the pages, transport and extra area must be set before
    // this line. Its result is used as it is, without the factor s that the other sizes need.
    fullArea = {c.x, c.y, c.width, headerHeight(model)};
    if (menuOpen_ && !opened_) {
        // As a click on the menu button would: the popup under the button.
        ImGui::PushID("lumo.header");
        ImGui::PushID("menu");
        // ImGui derives a popup's id from the id stack, so the two ids pushed above must match the
        // scope in which header() looks for its menu. The y offset is 2 + 32 + 4 = 38 units below
        // the header's top.
        openContextMenu("menu", ImVec2(fullArea.x + 4.0f * s, fullArea.y + 2.0f * s + 32.0f * s + 4.0f * s));
        ImGui::PopID();
        ImGui::PopID();
        opened_ = true;
    }
    full = header(frame, fullArea, model);

    // A narrow header: the plate gives way once the status has none left.
    HeaderModel small = model;
    // Without pages, transport and extra area the header falls back to a single row of 36 units.
    // It starts at 120 and so ends at 156, above the separate transport at 190.
    small.pages = {};
    small.transport.reset();
    small.extraArea = false;
    HeaderPreset longPreset = preset;
    longPreset.name = "Evening Choir With Very Long Name";
    longPreset.dirty = false;
    small.preset = longPreset;
    small.status.notice = {"The preset could not be read", "Line 3: unexpected end", 2};
    const float right = c.x + c.width;
    narrowArea = {right - 600.0f * s, c.y + 120.0f * s, 600.0f * s, headerHeight(small)};
    ImGui::PushID("narrow"); // a second header needs its own id scope
    narrow = header(frame, narrowArea, small);
    ImGui::PopID();

    // The full header once more, clear of the menu, to show its page rail.
    HeaderModel again = model;
    again.page = 0;
    railArea = {c.x, c.y + 380.0f * s, c.width, headerHeight(again)};
    ImGui::PushID("again");
    header(frame, railArea, again);
    ImGui::PopID();

    // The separate-button transport while recording.
    TransportState recording;
    recording.recording = true;
    recording.beats = 6.25;
    recording.numerator = 6;
    recording.denominator = 8;
    TransportOptions separate;
    separate.rewind = separate.record = separate.loop = separate.position = true;
    transport("separate", {right - 600.0f * s, c.y + 190.0f * s, 560.0f * s, 40.0f * s}, recording, &tempo, separate);
}

SettingsGalleryView::SettingsGalleryView() = default;

void SettingsGalleryView::draw(const FrameInfo&) {
    if (!opened_) {
        openSettingsWindow();
        opened_ = true;
    }
    SettingsModel model;
    model.audio = true;
    model.sections = sections_;
    model.outputs = outputs_;
    model.sampleRates = rates_;
    model.bufferSizes = buffers_;
    model.midiInputs = midi_;
    model.selected = {0, 1, 2, 0};
    last = settingsWindow(model);
    // An open result means the popup is still begun, so EndPopup() is due here. Calling it when
    // the window is closed would break ImGui's begin and end pairing.
    if (last.open) ImGui::EndPopup();
}

} // namespace lumo::ui::test
