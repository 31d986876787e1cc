#pragma once
// The header bar at the top of the editor window: the main menu button, the
// current preset with its name plate, undo and redo, a status line, and on a
// second row the page rail and the transport. It is drawn from a plain model of
// what the caller has and reports what the user asked for; it runs the small
// workflow around presets on disk (asking before unsaved changes are thrown
// away, the open and save dialogs) but never loads or saves anything itself.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/chrome/main_menu.h"
#include "ui/chrome/transport.h"
#include "ui/core/rect.h"
#include "ui/core/view.h"
#include "ui/param/param.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/help.h"
#include "ui/window/file_dialog.h"

namespace lumo::ui {

struct HeaderPreset {
    std::uint32_t source = 0;   // 0 the header runs the file dialogs; 1 the caller opens, saves and browses itself
    std::string_view noun;      // caption before the plate and file section heading; empty: none ("Preset")
    std::string_view name;      // empty shows "Untitled"
    std::string_view path;      // empty: no file yet
    bool dirty = false;
    bool canStep = false;       // Previous and Next
    bool browse = false;        // a click on the name asks the caller to browse
    bool canSave = false;       // the Save button
    bool confirmDiscard = false; // ask before New, Open, Previous and Next throw changes away
    std::vector<FileFilter> filters;
    std::string folder;          // where the dialogs start while `path` is empty
};

struct HeaderUndo {
    bool canUndo = false;
    bool canRedo = false;
    std::string_view undoName;
    std::string_view redoName;
};

struct StatusMessage {
    std::string_view text;
    std::string_view detail;
    std::uint32_t level = 0; // 0 normal, 1 warning, 2 error
};

struct HeaderStatus {
    StatusMessage status;
    StatusMessage notice;    // shown instead of the status while its text is not empty
    std::uint32_t align = 0; // 0 left, 1 centre, 2 right
};

struct HeaderTransport {
    TransportState state;
    Param* tempo = nullptr;
    TransportOptions options;
};

struct HeaderModel {
    std::string_view title;
    std::string_view subtitle;
    std::string_view notices; // third-party notices under About
    std::string_view manual;
    std::string_view logo; // PNG bytes; empty for none
    std::optional<HeaderPreset> preset;
    std::optional<HeaderUndo> undo;
    HeaderStatus status;
    std::span<const std::string_view> pages; // the page rail shows with two or more
    std::span<const IconPainter> pageMarks;  // icons of the pages, handed to the rail
    std::int32_t page = 0;
    std::optional<HeaderTransport> transport;
    bool extraArea = false; // report the free rest of the second row
    std::span<const HeaderMenuEntry> menuEntries;
    std::span<const HelpSection> help;
    std::optional<float> uiSize; // present offers View > UI size
    bool settings = false;
};

enum HeaderAction : std::uint32_t {
    kHeaderNew = 0,
    kHeaderSave = 1,   // with source 1
    kHeaderSaveAs = 2, // with source 1
    kHeaderUndo = 3,
    kHeaderRedo = 4,
    kHeaderPrevious = 5,
    kHeaderNext = 6,
    kHeaderBrowse = 7,
    kHeaderSettings = 8,
};

struct HeaderResult {
    std::uint32_t action = 0;
    bool fired = false;
    std::optional<std::string> openPath;
    std::optional<std::string> savePath; // the preset's own path (Save) or the chosen file (Save as)
    std::uint32_t entryId = 0;
    bool entryChosen = false;
    std::uint32_t dialogEntryId = 0;
    std::optional<std::string> entryPath;
    std::int32_t page = 0;
    bool pageChanged = false;
    float uiSize = 0.0f;
    bool uiSizeChosen = false;
    TransportResult transport;
    bool menuOpened = false;
    Rect extraArea;
    Rect presetArea;
};

HeaderResult header(const FrameInfo& frame, const Rect& area, const HeaderModel& model);
float headerHeight(const HeaderModel& model);

// The name a Save as dialog suggests: the preset's name (or "Untitled") with
// the first filter's first extension unless it already ends with it.
std::string suggestedFileName(const HeaderPreset& preset);
// Where the preset dialogs start: the folder of `path`, else `folder`.
std::string dialogFolder(const HeaderPreset& preset);

} // namespace lumo::ui
