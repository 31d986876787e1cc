/*
 * Draws the header of a view and gathers what the user did there into one HeaderResult; no preset
 * is loaded or saved here. Each frame header() lays out the rows, draws row 1, lets a Run turn the
 * hits into actions, polls the shortcuts, draws row 2 and last looks at the unsaved-changes prompt
 * and the file dialogs. An answer to either can come frames after the question, so HeaderState
 * keeps what was asked until then.
 */
#include "ui/chrome/header.h"

#include <algorithm>

#include "ui/chrome/caption.h"
#include "ui/chrome/icons.h"
#include "ui/chrome/name_plate.h"
#include "ui/chrome/page_rail.h"
#include "ui/chrome/shortcuts.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/popups.h"

namespace lumo::ui {

namespace {

constexpr std::string_view kUntitled = "Untitled";
constexpr std::uint32_t kStatusColours[] = {palette(Col::TextDim), palette(Col::Warning), palette(Col::Alert)};

// What requestAction may be asked to do, some of it only after the prompt.
enum Request : std::uint32_t {
    kRequestNone = 0,
    kRequestNew = 1,
    kRequestOpen = 2,
    kRequestPrevious = 3,
    kRequestNext = 4,
    kRequestEntry = 5,
};

// A request waiting for the answer to the unsaved-changes prompt, and the
// caller entry whose file dialog is open.
struct HeaderState {
    std::uint32_t pendingAction = kRequestNone;
    std::uint32_t pendingArg = 0;
    // runEntry() sets it and dialogResults() reads it back; the menu entries share the one dialog
    // name "item", which doesn't tell them apart.
    std::uint32_t dialogEntryId = 0;
};

// The order matters: helpSections() takes the first two rows for undo and the last two for presets
// by position.
constexpr HelpRow kGeneralRows[] = {
    {"Ctrl+Z", "Undo"},
    {"Ctrl+Shift+Z", "Redo"},
    {"Ctrl+S", "Save"},
    {"Ctrl+O", "Open"},
};

// One frame of the header's work on the caller's model.
class Run {
public:
    Run(const FrameInfo& frame, const HeaderModel& model, HeaderState& state)
        : frame_(frame), m_(model), st_(state) {}

    HeaderResult result;

    // There is one action slot per frame and the last call wins: an undo shortcut polled after a
    // click on the plate replaces the action of that click.
    void fire(std::uint32_t action) {
        result.action = action;
        result.fired = true;
    }

    bool presetDirtyAndAsks() const { return m_.preset && m_.preset->dirty && m_.preset->confirmDiscard; }

    const HeaderMenuEntry* entry(std::uint32_t id) const {
        for (const HeaderMenuEntry& e : m_.menuEntries)
            if (e.item.id == id) return &e;
        return nullptr;
    }

    // Holds one request at a time; a second one replaces the first. The popup name must stay the
    // one prompt() passes to confirmDialog().
    void askFirst(std::uint32_t action, std::uint32_t arg) {
        st_.pendingAction = action;
        st_.pendingArg = arg;
        openPopup("discard");
    }

    // A menu entry asks by its own confirmDiscard, the other requests by the preset's. With a
    // dirty preset whose confirmDiscard is off, New runs at once, while an entry that has its own
    // flag set still asks.
    void requestAction(std::uint32_t action, std::uint32_t arg = 0) {
        bool ask = false;
        if (action == kRequestEntry) {
            const HeaderMenuEntry* e = entry(arg);
            ask = e != nullptr && e->confirmDiscard && m_.preset && m_.preset->dirty;
        } else {
            ask = presetDirtyAndAsks();
        }
        if (ask) askFirst(action, arg);
        else perform(action, arg);
    }

    void perform(std::uint32_t action, std::uint32_t arg) {
        switch (action) {
        case kRequestNew: fire(kHeaderNew); break;
        // Not open(): the preset is still dirty after the prompt is accepted, so open() would ask
        // again.
        case kRequestOpen: requestOpenDialog(); break;
        case kRequestPrevious: fire(kHeaderPrevious); break;
        case kRequestNext: fire(kHeaderNext); break;
        case kRequestEntry: runEntry(arg); break;
        default: break;
        }
    }

    FileDialogRequest presetDialog(FileDialogKind kind, const char* title) const {
        FileDialogRequest r;
        r.kind = kind;
        r.title = title;
        if (m_.preset) {
            r.filters = m_.preset->filters;
            r.folder = dialogFolder(*m_.preset);
        }
        return r;
    }

    void requestOpenDialog() { requestFileDialog("open", presetDialog(kOpenFiles, "Open")); }

    // An entry with dialog 0, or an id that matches no entry, is reported in this frame through
    // entryId. For the others a file dialog opens first, 1 to open and any other value to save,
    // and dialogResults() reports the entry once a path is chosen.
    void runEntry(std::uint32_t id) {
        const HeaderMenuEntry* e = entry(id);
        if (e == nullptr || e->dialog == 0) {
            result.entryId = id;
            result.entryChosen = true;
            return;
        }
        st_.dialogEntryId = id;
        FileDialogRequest r;
        r.kind = e->dialog == 1 ? kOpenFiles : kSaveFile;
        r.title = e->item.label;
        r.filters = e->filters;
        if (m_.preset) r.folder = dialogFolder(*m_.preset);
        requestFileDialog("item", r);
    }

    void chooseEntry(std::uint32_t id) {
        const HeaderMenuEntry* e = entry(id);
        if (e != nullptr && e->confirmDiscard && m_.preset && m_.preset->dirty) askFirst(kRequestEntry, id);
        else runEntry(id);
    }

    // With source 1 the caller gets kHeaderBrowse, without a prompt here even when the preset is
    // dirty. Otherwise the question comes before the dialog opens, not after a file was picked.
    void open() {
        if (m_.preset && m_.preset->source == 1) fire(kHeaderBrowse);
        else if (presetDirtyAndAsks()) askFirst(kRequestOpen, 0);
        else requestOpenDialog();
    }

    void saveAs() {
        if (m_.preset && m_.preset->source == 1) {
            fire(kHeaderSaveAs);
            return;
        }
        FileDialogRequest r = presetDialog(kSaveFile, "Save as");
        if (m_.preset) r.fileName = suggestedFileName(*m_.preset);
        requestFileDialog("saveAs", r);
    }

    // Source 1 leaves saving to the caller's action, a preset without a path goes through the
    // dialog, and a known path is put in savePath at once. Either way the header only reports the
    // path.
    void save() {
        if (m_.preset && m_.preset->source == 1) fire(kHeaderSave);
        else if (!m_.preset || m_.preset->path.empty()) saveAs();
        else result.savePath = std::string(m_.preset->path);
    }

    void menuCommand(std::uint32_t command) {
        switch (command) {
        case 0: requestAction(kRequestNew); break;
        case 1: open(); break;
        case 2: save(); break;
        case 3: saveAs(); break;
        case 4: fire(kHeaderUndo); break;
        case 5: fire(kHeaderRedo); break;
        case 6: fire(kHeaderSettings); break;
        default: break;
        }
    }

    void shortcuts() {
        if (frame_.host == nullptr || fileDialogBusy()) return;
        const ShortcutHit hit = pollShortcut();
        if (!hit.fired) return;
        bool acted = true;
        if (hit.command == kShortcutUndo && m_.undo && m_.undo->canUndo) fire(kHeaderUndo);
        else if (hit.command == kShortcutRedo && m_.undo && m_.undo->canRedo) fire(kHeaderRedo);
        else if (hit.command == kShortcutSave && m_.preset) save();
        else if (hit.command == kShortcutOpen && m_.preset) open();
        else acted = false;
        // A key the header can't use, such as undo with nothing to undo, is not marked as
        // consumed.
        if (acted) consumeCommand(hit.command);
    }

    // Has to run in each frame while the prompt is up, since confirmDialog() both shows it and
    // returns its answer.
    void prompt() {
        if (!m_.preset) return;
        const std::string_view name = m_.preset->name.empty() ? kUntitled : m_.preset->name;
        const std::string message = "Discard the unsaved changes to " + std::string(name) + "?";
        const DialogResult answer = confirmDialog("discard", "Unsaved changes", message, "Discard", "Keep");
        if (answer == kConfirmAccepted) {
            // The request is copied and cleared before it runs, so one answer can start it only
            // once.
            const std::uint32_t action = st_.pendingAction, arg = st_.pendingArg;
            st_.pendingAction = kRequestNone;
            st_.pendingArg = 0;
            perform(action, arg);
        } else if (answer == kConfirmCancelled) {
            st_.pendingAction = kRequestNone;
            st_.pendingArg = 0;
        }
    }

    // The names must match those the dialogs were requested under. A cancelled dialog leaves the
    // result untouched, and of several paths the first is used.
    void dialogResults() {
        if (auto r = takeFileDialogResult("open"); r && r->status == kDialogChosen && !r->paths.empty())
            result.openPath = r->paths.front();
        if (auto r = takeFileDialogResult("saveAs"); r && r->status == kDialogChosen && !r->paths.empty())
            result.savePath = r->paths.front();
        if (auto r = takeFileDialogResult("item"); r && r->status == kDialogChosen && !r->paths.empty()) {
            result.dialogEntryId = st_.dialogEntryId;
            result.entryPath = r->paths.front();
        }
    }

private:
    const FrameInfo& frame_;
    const HeaderModel& m_;
    HeaderState& st_;
};

const StatusMessage& shownStatus(const HeaderStatus& s) { return s.notice.text.empty() ? s.status : s.notice; }

float statusWidth(const HeaderStatus& s) {
    const StatusMessage& m = shownStatus(s);
    return m.text.empty() ? 0.0f : measureText(m.text, 1).x + 4.0f * scale();
}

void drawStatus(const Rect& r, const HeaderStatus& status) {
    const StatusMessage& m = shownStatus(status);
    if (m.text.empty() || !(r.width > 0.0f && r.height > 0.0f)) return;
    drawLabel(ImGui::GetWindowDrawList(), r, m.text, 1, kStatusColours[m.level < 3 ? m.level : 0], status.align);
    // The tooltip holds only what the row can't show: the full text when it is cut, then the
    // detail. With neither, no hit target is set up.
    std::string tip;
    if (fitText(m.text, 1, r.width).cut) tip = std::string(m.text);
    if (!m.detail.empty()) {
        if (!tip.empty()) tip += '\n';
        tip += m.detail;
    }
    if (tip.empty()) return;
    HitTarget target;
    target.shape = 3;
    target.rect = r;
    target.grab = 0.0f;
    target.cursor = ImGuiMouseCursor_Arrow;
    target.tooltip = tip.c_str();
    interact("status", target);
}

// A single page needs no rail, so it doesn't call for a second row. headerHeight() uses the same
// test, which keeps the reserved height and the drawn rows in step.
bool needsSecondRow(const HeaderModel& m) { return m.pages.size() > 1 || m.extraArea || m.transport.has_value(); }

struct HeaderRows {
    Rect row1;
    std::optional<Rect> row2;
};

// Row 1 at the top and, when there is something for it, row 2 below a gap; the
// caption buttons take the right end of row 1.
HeaderRows headerRows(const FrameInfo& frame, const Rect& a, const HeaderModel& model) {
    const float s = scale();
    HeaderRows rows;
    // Row 1 is served first, then the gap, then row 2. At scale 1 a height of 80 gives 36, 8 and
    // 36; 60 gives 36, 8 and 16; 40 gives 36, 4 and 0, and header() then skips row 2.
    rows.row1 = {a.x, a.y, a.width, std::max(std::min(36.0f * s, a.height), 0.0f)};
    if (needsSecondRow(model)) {
        float remaining = std::max(a.height - rows.row1.height, 0.0f);
        const float gap = std::min(8.0f * s, remaining);
        remaining -= gap;
        rows.row2 = Rect{a.x, rows.row1.y + rows.row1.height + gap, a.width, std::min(36.0f * s, remaining)};
    }
    rows.row1 = rows.row1.inset(4.0f * s, 0.0f);
    // This draws the caption buttons and also acts on their clicks, before the rest of the header
    // is drawn.
    const float captions = captionButtons(frame, rows.row1);
    rows.row1.width = std::max(rows.row1.width - captions, 0.0f);
    return rows;
}

// The help sections: the general shortcuts the header itself serves first.
std::vector<HelpSection> helpSections(const FrameInfo& frame, const HeaderModel& model) {
    std::vector<HelpSection> help;
    if (frame.host != nullptr && (model.undo || model.preset)) {
        const std::span<const HelpRow> rows(kGeneralRows);
        if (model.undo && model.preset) help.push_back({"General", rows});
        else if (model.undo) help.push_back({"General", rows.subspan(0, 2)});
        else help.push_back({"General", rows.subspan(2, 2)});
    }
    help.insert(help.end(), model.help.begin(), model.help.end());
    return help;
}

MainMenuModel mainMenuModel(const FrameInfo& frame, const HeaderModel& model, std::span<const HelpSection> help) {
    MainMenuModel menu;
    menu.title = model.title;
    menu.subtitle = model.subtitle;
    menu.notices = model.notices;
    menu.manual = model.manual;
    menu.logo = model.logo;
    menu.fileNoun = model.preset ? model.preset->noun : std::string_view();
    menu.undo = model.undo.has_value();
    menu.canUndo = model.undo && model.undo->canUndo;
    menu.canRedo = model.undo && model.undo->canRedo;
    menu.uiSize = model.uiSize.value_or(1.0f);
    menu.showUiSize = model.uiSize.has_value();
    menu.settings = model.settings;
    menu.shortcutTexts = frame.host != nullptr;
    menu.entries = model.menuEntries;
    menu.help = help;
    return menu;
}

PresetPlate presetPlate(const HeaderModel& model) {
    PresetPlate plate;
    if (model.preset) {
        const HeaderPreset& p = *model.preset;
        plate.name = p.name;
        plate.dirty = p.dirty;
        plate.canStep = p.canStep;
        plate.canSave = p.canSave;
        // The same test as in reactToRow1(), so the tooltip fits what a click will do.
        plate.tooltip = p.browse || p.source == 1 ? "Browse" : "Open...";
    }
    return plate;
}

// Widths of row 1, each with its gap after it. The status gets what is left
// beyond 48 px; when even those 48 px are short, the preset name gives way down
// to 120 px.
// What the status keeps beside a stepping plate at its whole name room.
constexpr float kSteadyPlateStatusRoom = 248.0f;

// The noun, plate and undo widths include their gap and are 0 when the part is missing; menu comes
// without its gap, so the sums below subtract p for it.
struct Row1Widths {
    bool noun = false; // the preset's noun stands before its plate
    float menu = 0.0f, nounWidth = 0.0f, plate = 0.0f, undo = 0.0f, status = 0.0f;
};

Row1Widths row1Widths(const Rect& row1, const HeaderModel& model, const MainMenuModel& menu,
                      const PresetPlate& plate) {
    const float s = scale();
    const float p = 8.0f * s;
    Row1Widths w;
    w.menu = menuButtonWidth(menu);
    w.noun = model.preset && !model.preset->noun.empty();
    w.nounWidth = w.noun ? measureText(model.preset->noun, 0).x + p : 0.0f;
    w.plate = model.preset ? presetPlateWidth(plate) + p : 0.0f;
    // 4 + 24 + 24 + 8 make 60 px at scale 1, the same steps drawRow1() cuts.
    w.undo = model.undo ? 4.0f * s + 24.0f * s + 24.0f * s + p : 0.0f;
    // A plate that steps through presets takes its whole name room where the
    // row leaves the status a good part beside it: its buttons then stay put
    // whatever the names (the test depends on neither the name nor the status).
    if (model.preset && plate.canStep) {
        // At scale 1, with a menu of 100, no noun, a name room of 300 and undo at 60, a row of 900
        // leaves 900 - 100 - 8 - 308 - 60 = 424, so the plate takes its room. A row of 700 leaves
        // 224, less than 248, and the plate keeps the width of its name.
        const float room = presetPlateRoomWidth(plate) + p;
        if (row1.width - w.menu - p - w.nounWidth - room - w.undo >= kSteadyPlateStatusRoom * s) w.plate = room;
    }
    const float free = row1.width - w.menu - p - w.nounWidth - w.plate - w.undo;
    // The status gives way first: with 100 px free and a message 80 wide it gets min(52, 80) = 52.
    w.status = std::min(std::max(free - 48.0f * s, 0.0f), statusWidth(model.status));
    // Once the status is at 0 the plate pays the rest. With 30 px free it gives 18, so 200 becomes
    // 182; with -40 it would give 88, but stops at 120. A plate already narrower than 120 keeps
    // its width.
    const float give = 48.0f * s - (free - w.status);
    if (give > 0.0f && model.preset) {
        const float name = w.plate - p;
        w.plate = std::max(name - give, std::min(name, 120.0f * s)) + p;
    }
    return w;
}

struct Row1Hits {
    MainMenuResult menu;
    PlateResult plate;
    bool undo = false, redo = false;
};

// Row 1 from the left: menu, noun, name plate, undo and redo; the status at the right end.
Row1Hits drawRow1(const Rect& row1, const HeaderModel& model, const MainMenuModel& menu, const PresetPlate& plate,
                  const Row1Widths& widths, HeaderResult& result) {
    const float s = scale();
    const float p = 8.0f * s;
    Row1Hits hits;
    // A working copy: each cut takes its piece off the row, so the cuts must follow the order and
    // the gaps that row1Widths() added up.
    Rect row = row1;
    hits.menu = mainMenu("menu", row.cutLeft(widths.menu), menu);
    row.cutLeft(p);
    if (model.preset) {
        if (widths.noun) {
            drawLabel(ImGui::GetWindowDrawList(), row.cutLeft(widths.nounWidth - p), model.preset->noun, 0,
                      palette(Col::TextDim), 0);
            row.cutLeft(p);
        }
        const Rect plateArea = row.cutLeft(widths.plate - p);
        result.presetArea = plateArea;
        hits.plate = presetNamePlate("preset", plateArea, plate);
        row.cutLeft(p);
    }
    if (model.undo) {
        const HeaderUndo& u = *model.undo;
        const std::string undoTip = u.undoName.empty() ? std::string("Undo") : "Undo " + std::string(u.undoName);
        const std::string redoTip = u.redoName.empty() ? std::string("Redo") : "Redo " + std::string(u.redoName);
        ButtonOptions undoOptions, redoOptions;
        undoOptions.disabled = !u.canUndo;
        redoOptions.disabled = !u.canRedo;
        hits.undo = iconButton("undo", row.cutLeft(24.0f * s), undoIcon, undoTip.c_str(), false, undoOptions);
        row.cutLeft(4.0f * s);
        hits.redo = iconButton("redo", row.cutLeft(24.0f * s), redoIcon, redoTip.c_str(), false, redoOptions);
        row.cutLeft(p);
    }
    if (widths.status > 0.0f) drawStatus(row.cutRight(widths.status), model.status);
    return hits;
}

// The order decides which action survives, as fire() keeps the last: a menu command goes after the
// plate and the buttons. A chosen UI size has its own result fields and can go along with an
// action.
void reactToRow1(Run& run, const HeaderModel& model, const Row1Hits& hits) {
    if (hits.undo) run.fire(kHeaderUndo);
    if (hits.redo) run.fire(kHeaderRedo);
    if (model.preset) {
        if (hits.plate.nameClicked) {
            if (model.preset->browse || model.preset->source == 1) run.fire(kHeaderBrowse);
            else run.requestAction(kRequestOpen);
        }
        if (hits.plate.previous) run.requestAction(kRequestPrevious);
        if (hits.plate.next) run.requestAction(kRequestNext);
        if (hits.plate.save) run.save();
    }
    run.result.menuOpened = hits.menu.opened;
    if (hits.menu.uiSizeChosen) {
        run.result.uiSize = hits.menu.uiSize;
        run.result.uiSizeChosen = true;
    }
    if (hits.menu.entryChosen) run.chooseEntry(hits.menu.entryId);
    if (hits.menu.fired) run.menuCommand(hits.menu.command);
}

// Row 2: the page rail from the left, the transport at the right end, and the
// caller's area between them.
void drawRow2(const FrameInfo& frame, const Rect& row2, const HeaderModel& model, HeaderResult& result) {
    const float s = scale();
    const Rect r2 = row2.inset(4.0f * s, 0.0f);
    Rect second = r2;
    if (model.pages.size() > 1) {
        // The rail works on this copy, as the caller's model is const; the new page is known only
        // through the result, and the caller has to pass it back in the next frame.
        std::int32_t page = model.page;
        const Rect rail = second.cutLeft(pageRailSize(model.pages, model.pageMarks).x);
        if (pageRail("pages", rail, model.pages, page, model.pageMarks)) {
            result.page = page;
            result.pageChanged = true;
        }
        second.cutLeft(8.0f * s);
    }
    if (model.transport) {
        TransportOptions options = model.transport->options;
        options.spaceKey = options.spaceKey && frame.host != nullptr;
        options.pill = true;
        options.align = 2;
        const Rect area = second.cutRight(transportSize(options).x);
        // Without a tempo to point to, the display form is drawn instead.
        result.transport = model.transport->tempo == nullptr
                               ? transportDisplay("transport", area, model.transport->state, options)
                               : transport("transport", area, model.transport->state, model.transport->tempo, options);
    }
    if (model.extraArea) result.extraArea = second;
}

} // namespace

std::string suggestedFileName(const HeaderPreset& preset) {
    std::string name(preset.name.empty() ? kUntitled : preset.name);
    if (!preset.filters.empty() && !preset.filters.front().patterns.empty()) {
        // The first pattern is taken as a bare extension, without a dot: "Warm Pad" with the
        // pattern "abc" becomes "Warm Pad.abc". A name that already ends so is left alone, but the
        // comparison is case-sensitive.
        const std::string ext = "." + preset.filters.front().patterns.front();
        if (name.size() < ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) name += ext;
    }
    return name;
}

// The folder of the preset's own file comes before the configured one. Either slash ends it:
// "/sounds/bass/a.abc" gives "/sounds/bass". A bare file name gives an empty folder, not
// preset.folder.
std::string dialogFolder(const HeaderPreset& preset) {
    if (preset.path.empty()) return preset.folder;
    const std::size_t slash = preset.path.find_last_of("/\\");
    return slash == std::string_view::npos ? std::string() : std::string(preset.path.substr(0, slash));
}

float headerHeight(const HeaderModel& model) {
    const float s = scale();
    // The 44 are the gap of 8 and the 36 of row 2 in headerRows(); the figures must change
    // together.
    return needsSecondRow(model) ? 36.0f * s + 44.0f * s : 36.0f * s;
}

HeaderResult header(const FrameInfo& frame, const Rect& a, const HeaderModel& model) {
    ImGui::PushID("lumo.header");
    // Found by id in the context, so a request made in one frame is still there when the prompt is
    // answered in another.
    HeaderState& state = context()->state<HeaderState>(ImGui::GetID("state"));
    Run run(frame, model, state);

    const HeaderRows rows = headerRows(frame, a, model);
    // Kept in a local, because mainMenuModel() only gets a span of it and the menu is drawn
    // further down.
    const std::vector<HelpSection> help = helpSections(frame, model);
    const MainMenuModel menu = mainMenuModel(frame, model, help);
    const PresetPlate plate = presetPlate(model);
    const Row1Widths widths = row1Widths(rows.row1, model, menu, plate);
    const Row1Hits hits = drawRow1(rows.row1, model, menu, plate, widths, run.result);
    reactToRow1(run, model, hits);
    run.shortcuts();
    if (rows.row2 && rows.row2->width > 0.0f && rows.row2->height > 0.0f) drawRow2(frame, *rows.row2, model, run.result);

    // Comes after the calls that can reach askFirst(), so a prompt asked for in this frame is
    // already handled in this frame.
    run.prompt();
    run.dialogResults();
    ImGui::PopID();
    return run.result;
}

} // namespace lumo::ui
