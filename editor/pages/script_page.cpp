/*
 * Edits, checks and applies the note script, and shows its handlers, problems and console output
 * around the code. Each frame, draw first takes over the engine's script if that has changed,
 * compiles the editor's text into check when it was edited, and fetches new log lines; only then
 * does it lay out and draw the panels from those results. The editor holds the working text and
 * appliedText the one last taken from or sent to the engine, and comparing the two drives Apply,
 * Revert and the status. A script reaches the engine only through the Apply button, which hands it
 * to the session's edits.
 */
#include "editor/pages/script_page.h"

#include <algorithm>
#include <string_view>

#include <imgui.h>

#include "editor/knobs/param_knob.h"
#include "editor/script_help/script_help.h"
#include "editor/view/editor_context.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/synth_view.h"
#include "engine/param_table.h"
#include "plugin/core/patch_edits.h"
#include "script/builtins.h"
#include "script/compiler.h"
#include "script/program.h"
#include "script/script_param_resolver.h"
#include "script/script_runtime.h"
#include "ui/core/context.h"
#include "ui/paint/paint.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/browser.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/switches.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

namespace {

using lumo::ui::Rect;

// The heights, widths and gaps here are unscaled units and go through u() before they are compared
// with or cut from a rectangle.
constexpr float kScriptRowHeight = 22.0f;
constexpr float kDepthHeight = 150.0f;
constexpr float kDepthWidth = 130.0f;  // the knob's column when it sits beside the code
constexpr float kScriptGap = 10.0f;
// A panel's title and padding take 40 units: Problems keeps room for three
// rows, the console for about three lines.
constexpr float kProblemsMinHeight = 40.0f + 3.0f * kScriptRowHeight;
constexpr float kConsoleMinHeight = 100.0f;
constexpr float kHandlersWidth = 170.0f;
constexpr float kRightWidth = 280.0f;
constexpr float kCodeLeastShare = 0.5f; // of the page's width, before the side columns yield
constexpr float kToolbarRow = 24.0f;
constexpr float kToolbarRowGap = 4.0f;
constexpr float kToolbarGap = 8.0f;
// Only used for measuring: drawToolbar writes the same words on the buttons itself, and uses the
// index here as the index into layout.buttons. A changed label or order has to be changed in both
// places, or a button gets the wrong width.
constexpr std::array<std::string_view, 5> kToolbarLabels = {"Apply", "Revert", "Add handler", "Samples", "Parameter"};

float u(float units) { return units * lumo::ui::scale(); }

// The engine's runtime in its resolver role; the same rule when the engine
// was built without one.
const lumoscript::ParamResolver& resolverOf(const lumo::instrument::SynthView* engine) {
    // Static because the function returns a reference, which must outlive the call. The other
    // reference it can return belongs to the engine's runtime, so use it within the frame and do
    // not keep it.
    static const lumoscript::ScriptParamResolver fallback;
    if (engine != nullptr)
        if (ScriptRuntime* runtime = scriptRuntimeOf(engine->script())) return *runtime;
    return fallback;
}

lumo::ui::HitTarget rowTarget(const Rect& row) {
    lumo::ui::HitTarget t;
    t.shape = 3;
    t.rect = row;
    t.grab = 8.0f;
    t.cursor = ImGuiMouseCursor_Hand;
    return t;
}

const std::string kEmpty;

// scriptToolbarLayout measures the buttons with these options and drawToolbar draws with copies of
// them. An option that changes a button's width belongs here, so that measured and drawn widths
// agree.
lumo::ui::ButtonOptions toolbarButton() {
    lumo::ui::ButtonOptions options;
    options.alignX = 1;
    options.compact = true;
    return options;
}

} // namespace

// The side columns get their full 170 and 280 only if half the page, less the two gaps, has room
// for them: at scale 1 that is from a width of 940. At 800 there are 380 units to share, so they
// shrink in proportion to about 144 and 236 and the code keeps 400. A very narrow page gives both
// columns 0.
ScriptColumns scriptColumns(float width) {
    const float page = std::max(width, 0.0f);
    const float sides = u(kHandlersWidth + kRightWidth);
    const float gaps = u(2.0f * kScriptGap);
    const float room = std::max(std::min(sides, page * (1.0f - kCodeLeastShare) - gaps), 0.0f);
    return {room * kHandlersWidth / (kHandlersWidth + kRightWidth), room * kRightWidth / (kHandlersWidth + kRightWidth)};
}

// The words are those drawToolbarStatus can show, with "99 problems" standing for the counts.
// Measuring all of them, not just the current one, keeps the toolbar from rewrapping whenever the
// status changes.
float scriptStatusWidth() {
    float widest = 0.0f;
    for (std::string_view status : {"Not applied", "No script", "Applied", "99 problems"})
        widest = std::max(widest, lumo::ui::measureText(status, 1).x);
    return widest;
}

// Places the buttons from left to right and starts a new row when the next one does not fit. With
// a width of 300, buttons of 80 and gaps of 8, three buttons leave 36, so the fourth goes to row
// two. draw calls this for the number of rows and drawToolbar again for the places, so both must
// pass the same width.
ScriptToolbarLayout scriptToolbarLayout(const Rect& firstRow) {
    ScriptToolbarLayout layout;
    Rect row = firstRow;
    bool rowUsed = false;
    for (std::size_t i = 0; i < kToolbarLabels.size(); ++i) {
        const float w = lumo::ui::buttonSize(kToolbarLabels[i], toolbarButton()).x;
        // rowUsed keeps the first button on the first row however narrow that is. Each button can
        // wrap once at most, so one that is wider than the whole row still gets a place.
        if (rowUsed && w > row.width) {
            row = Rect{firstRow.x, row.y + row.height + u(kToolbarRowGap), firstRow.width, firstRow.height};
            ++layout.rows;
        }
        layout.buttons[i] = row.cutLeft(w);
        row.cutLeft(u(kToolbarGap));
        rowUsed = true;
    }
    // The status keeps room for its longest words, on a row of its own if
    // the buttons leave too little beside them.
    if (row.width < scriptStatusWidth()) {
        row = Rect{firstRow.x, row.y + row.height + u(kToolbarRowGap), firstRow.width, firstRow.height};
        ++layout.rows;
    }
    layout.status = row;
    return layout;
}

// check starts as an empty program, so the problem list and the toolbar can read its errors
// without a null test. The words to colour come from the same lists that complete() offers.
ScriptPage::ScriptPage() : check(std::make_unique<lumoscript::Program>()) {
    lumo::ui::CodeLanguage language;
    for (std::string_view k : scriptKeywords()) language.keywords.emplace_back(k);
    for (std::string_view e : scriptEventNames()) language.declarations.emplace_back(e);
    language.knownIdentifiers = builtinNames();
    language.lineComment = '#';
    language.doubleQuoteStrings = true;
    language.singleQuoteStrings = false;
    // Handlers, conditions and loops run to their "end".
    language.blockOpeners = {"on", "if", "repeat", "after"};
    language.blockCloser = "end";
    editor.setLanguage(language);
}

// Defined here, where program.h makes Program a complete type: a unique_ptr cannot delete a type
// that is only declared.
ScriptPage::~ScriptPage() = default;

// Inside a string only parameter paths are offered, elsewhere keywords, event names and built-ins
// in that order; a comment gets nothing. It works from the engine and the request alone, since the
// callback that draw installs does not capture the page.
void ScriptPage::complete(const lumo::instrument::SynthView* engine, lumo::ui::CompletionRequest& request) {
    if (request.suggestions == nullptr || request.inComment) return;
    // A missing word becomes an empty view, because a view must not be built from a null pointer
    // with a length.
    const std::string_view word =
        request.word != nullptr ? std::string_view(request.word, request.wordLength) : std::string_view();
    auto& out = *request.suggestions;
    if (request.inString) {
        for (const std::string& id : scriptParamPaths(engine).ids)
            if (offersCompletion(id, word)) out.push_back(id);
        return;
    }
    for (std::string_view k : scriptKeywords())
        if (offersCompletion(k, word)) out.emplace_back(k);
    for (std::string_view e : scriptEventNames())
        if (offersCompletion(e, word)) out.emplace_back(e);
    for (const auto& b : lumoscript::builtins)
        if (offersCompletion(b.name, word)) out.emplace_back(b.name);
}

void ScriptPage::draw(const Rect& area, EditorContext& ctx) {
    // 1. Take over the engine's script when it is not the one last seen.
    const std::string& source = ctx.engine != nullptr ? ctx.engine->scriptSource() : kEmpty;
    // The engine's text is compared with appliedText and not with the editor, so unapplied typing
    // survives from frame to frame. It is replaced only when the engine's script itself changes,
    // for instance after another script was set elsewhere. synced forces the first takeover.
    if (!synced || source != appliedText) {
        appliedText = source;
        editor.setText(appliedText);
        synced = true;
    }
    // 2. Completion, bound to this frame's engine.
    const lumo::instrument::SynthView* engine = ctx.engine;
    // The callback holds a plain pointer to the engine, so it is set again each frame and does not
    // outlast a change of ctx.engine.
    editor.setCompletion([engine](lumo::ui::CompletionRequest& request) { complete(engine, request); });
    // 3, 4.
    checkScript(ctx);
    // Both this and the check come before the layout, so the Problems and Console panels below
    // already show their results.
    pollConsole(ctx);

    // 5. Layout.
    Rect rest = area;
    // The order of the cuts matters: right column, gap, left column, gap, and what remains in rest
    // is the code's.
    const ScriptColumns columns = scriptColumns(area.width);
    Rect right = rest.cutRight(columns.right);
    rest.cutRight(u(kScriptGap));
    const Rect left = rest.cutLeft(columns.handlers);
    rest.cutLeft(u(kScriptGap));
    // On a short page (both strips shown) the Depth knob leaves the right
    // column for a narrow column beside the code, so Problems and Console keep
    // their rows: the code area gives up room first.
    const bool depthBesideCode =
        area.height < u(kDepthHeight + kScriptGap + kProblemsMinHeight + kScriptGap + kConsoleMinHeight);
    // The limit above adds up to 150 + 10 + 106 + 10 + 100 = 376 units. Below it the knob takes a
    // column 130 wide from the code, trimmed to its 150 height in the branch that follows;
    // otherwise it takes the top of the right column.
    Rect depth = depthBesideCode ? rest.cutRight(u(kDepthWidth)) : right.cutTop(u(kDepthHeight));
    if (depthBesideCode) {
        depth = depth.cutTop(u(kDepthHeight));
        rest.cutRight(u(kScriptGap));
    } else {
        right.cutTop(u(kScriptGap));
    }
    drawDepth(depth, ctx);
    drawProblems(right, ctx);
    drawOutline(left);

    // 6. The editor in its panel.
    lumo::ui::Panel panel = lumo::ui::beginPanel(rest, "Script");
    Rect content = panel.content;
    // A code column too narrow for the toolbar's buttons in one row wraps
    // them into a second, rather than cutting or shrinking them.
    const int toolbarRows = scriptToolbarLayout(Rect{content.x, content.y, content.width, u(kToolbarRow)}).rows;
    const Rect toolbar = content.cutTop(static_cast<float>(toolbarRows) * u(kToolbarRow) +
                                        static_cast<float>(toolbarRows - 1) * u(kToolbarRowGap));
    content.cutTop(u(8.0f));
    drawToolbar(toolbar, ctx);
    // The editor is drawn after the toolbar, outline and problem list, so a key typed in this
    // frame reaches those on the next one. The call tip below reads the text again and is up to
    // date.
    const lumo::ui::CodeEditor::DrawResult result = editor.draw("scriptEditor", content);

    // 7. The call tip of the built-in call the caret stands in.
    if (result.typing) {
        const lumo::ui::CursorPosition caret = editor.cursorPosition();
        const std::string text = editor.text();
        std::string_view line;
        std::size_t start = 0;
        bool found = true;
        for (int n = 1; n < caret.line; ++n) {
            const std::size_t feed = text.find('\n', start);
            if (feed == std::string::npos) {
                found = false;
                break;
            }
            start = feed + 1;
        }
        if (found) {
            const std::size_t feed = text.find('\n', start);
            line = std::string_view(text).substr(start, feed == std::string::npos ? std::string::npos : feed - start);
            // The column counts characters: walk that many UTF-8 characters.
            std::size_t bytes = 0;
            // Column 1 is before the first character, so column 4 passes three of them: in "aéb("
            // that is 1 + 2 + 1 = 4 bytes. Cutting at the column number itself could split a
            // character.
            for (int c = 1; c < caret.column && bytes < line.size(); ++c)
                bytes += static_cast<std::size_t>(lumo::ui::utf8Length(static_cast<unsigned char>(line[bytes])));
            // Keeps only what stands left of the caret. The limit is needed because a cut-off
            // character at the end of the line can carry the count past it.
            line = line.substr(0, std::min(bytes, line.size()));
        }
        // Only the caret's own line is searched, so a call opened on an earlier line gives no tip.
        if (const auto call = enclosingCall(line)) {
            // The views below point into this vector, so it has to stay alive until callTip has
            // returned.
            const std::vector<std::string> names = builtinArgumentNames(call->name);
            std::vector<std::string_view> views(names.begin(), names.end());
            lumo::ui::callTip(result, call->name, views, call->argument);
        }
    }
    lumo::ui::endPanel(panel);
}

// Compiling on every frame would be wasteful, so this runs only when the editor's change counter
// has moved. The result serves for its errors alone; the script that plays is set by Apply.
void ScriptPage::checkScript(EditorContext& ctx) {
    const auto count = static_cast<std::int64_t>(editor.changeCount());
    if (count == checkedChange) return;
    checkedChange = count;
    // A new program for each check, so that errors of the previous text cannot stay in the list.
    check = std::make_unique<lumoscript::Program>();
    lumoscript::compile(editor.text(), resolverOf(ctx.engine), *check);
    markers.clear();
    for (const auto& e : check->errors) markers.push_back({e.line, 1, e.message});
    editor.setErrorMarkers(markers);
}

void ScriptPage::pollConsole(EditorContext& ctx) {
    ScriptRuntime* runtime = ctx.engine != nullptr ? scriptRuntimeOf(ctx.engine->script()) : nullptr;
    if (runtime == nullptr) return;
    // Log lines are numbered in sequence and consoleNext is the next one to fetch. The end is read
    // once, so a script that keeps logging cannot hold the loop here; later lines wait for the
    // next frame. If the ring held 64 lines, with consoleNext at 10 and the end at 100, the skip
    // below would go on from 36.
    const std::uint32_t end = runtime->logSequence();
    // Lines that have left the ring come back empty; skip straight past them.
    if (end > consoleNext && end - consoleNext > ScriptRuntime::kLogLines) consoleNext = end - ScriptRuntime::kLogLines;
    while (consoleNext < end) {
        std::string line = runtime->logMessage(consoleNext);
        // An empty line is dropped, but its number still counts as fetched, so the loop moves on.
        if (!line.empty()) consoleLines.push_back(std::move(line));
        ++consoleNext;
    }
    // The oldest lines go first: with a limit of 200 and 203 lines held, the first 3 are erased.
    if (consoleLines.size() > kConsoleLines)
        consoleLines.erase(consoleLines.begin(),
                           consoleLines.begin() + static_cast<std::ptrdiff_t>(consoleLines.size() - kConsoleLines));
}

void ScriptPage::drawOutline(const Rect& rect) {
    lumo::ui::Panel panel = lumo::ui::beginPanel(rect, "Handlers");
    ImDrawList* list = ImGui::GetWindowDrawList();
    Rect content = panel.content;
    // The list comes from the text in the editor, applied or not, and is scanned anew each frame,
    // so the line numbers fit what the user sees.
    const std::vector<HandlerEntry> handlers = scanHandlers(editor.text());
    if (handlers.empty()) {
        lumo::ui::drawLabel(list, content.cutTop(u(kScriptRowHeight)), "None yet", 1, palette(Col::TextDim), 0);
    } else {
        // Raised to 1 before the cast, since a negative line would turn into a huge unsigned
        // number and make the last handler the current one.
        const auto caretLine = static_cast<std::uint32_t>(std::max(editor.cursorPosition().line, 1));
        for (std::size_t i = 0; i < handlers.size(); ++i) {
            const Rect row = content.cutTop(u(kScriptRowHeight));
            const bool last = i + 1 == handlers.size();
            const bool current = caretLine >= handlers[i].line && (last || caretLine < handlers[i + 1].line);
            const std::string id = "outline" + std::to_string(i);
            const lumo::ui::Interaction hit = lumo::ui::interact(id.c_str(), rowTarget(row));
            if (hit.hovered || current)
                lumo::ui::rectFilled(list, row, current ? palette(Col::ScriptRowCurrent) : palette(Col::ScriptRowHovered), u(4.0f));
            const Rect text{row.x + u(8.0f), row.y, std::max(row.width - u(16.0f), 0.0f), row.height};
            lumo::ui::drawLabel(list, text, handlers[i].header, 5, current ? palette(Col::Text) : palette(Col::TextDim), 0);
            if (hit.clicked) {
                // A click moves the caret and then gives the editor the focus, so typing can go on
                // there.
                editor.goToLine(static_cast<int>(handlers[i].line));
                editor.focus();
            }
        }
    }
    lumo::ui::endPanel(panel);
}

void ScriptPage::drawDepth(const Rect& rect, EditorContext& ctx) {
    lumo::ui::Panel depth = lumo::ui::beginPanel(rect, "Depth");
    // Depth is an ordinary parameter in the store and not part of the script's text, so changing
    // it does not go through Apply.
    paramKnob(depth.content, ctx, lumo::instrument::ParamRow::script_depth, "Depth", nullptr);
    lumo::ui::endPanel(depth);
}

void ScriptPage::drawProblems(const Rect& rect, EditorContext&) {
    Rect rest = rect;
    {
        // Four tenths of the column, but never less than three rows; the
        // console keeps its own few lines before Problems grows further.
        const float share = (rest.height - u(kScriptGap)) * 0.4f;
        const float most = std::max(rest.height - u(kScriptGap + kConsoleMinHeight), u(kProblemsMinHeight));
        const float height = std::min(std::max(share, u(kProblemsMinHeight)), most);
        lumo::ui::Panel panel = lumo::ui::beginPanel(rest.cutTop(height), "Problems");
        ImDrawList* list = ImGui::GetWindowDrawList();
        Rect content = panel.content;
        if (check->errors.empty()) {
            lumo::ui::drawLabel(list, content.cutTop(u(kScriptRowHeight)), "None", 1, palette(Col::TextDim), 0);
        } else {
            // Stops at the last whole row that fits. The toolbar's status still counts all errors,
            // including those without a row.
            for (std::size_t i = 0; i < check->errors.size() && content.height >= u(kScriptRowHeight); ++i) {
                const auto& error = check->errors[i];
                const Rect row = content.cutTop(u(kScriptRowHeight));
                const std::string id = "problem" + std::to_string(i);
                const lumo::ui::Interaction hit = lumo::ui::interact(id.c_str(), rowTarget(row));
                if (hit.hovered) lumo::ui::rectFilled(list, row, palette(Col::ScriptRowHovered), u(4.0f));
                const Rect text{row.x + u(4.0f), row.y, std::max(row.width - u(8.0f), 0.0f), row.height};
                lumo::ui::drawLabel(list, text, "Line " + std::to_string(error.line) + ": " + error.message, 1,
                                    palette(Col::Warning), 0);
                // The jump uses the compiler's line number as it is, the same number the row shows
                // and the error marker carries.
                if (hit.clicked) {
                    editor.goToLine(error.line);
                    editor.focus();
                }
            }
        }
        lumo::ui::endPanel(panel);
    }
    rest.cutTop(u(10.0f));
    lumo::ui::Panel console = lumo::ui::beginPanel(rest, "Console");
    lumo::ui::consoleView("scriptConsole", console.content, consoleLines);
    lumo::ui::endPanel(console);
}

void ScriptPage::drawToolbar(const Rect& rect, EditorContext& ctx) {
    // One copy of the text serves the comparison, the Apply click and the status, so what is sent
    // to the engine is the text the buttons were judged by.
    const std::string text = editor.text();
    const bool same = text == appliedText;
    const std::size_t problems = check->errors.size();
    // The rectangle may be two rows high, but the layout wants the height of one row, hence the
    // smaller of the two.
    const ScriptToolbarLayout layout = scriptToolbarLayout(Rect{rect.x, rect.y, rect.width, std::min(u(kToolbarRow), rect.height)});
    const lumo::ui::ButtonOptions options = toolbarButton();
    lumo::ui::ButtonOptions apply = options;
    apply.style = 1;
    // Nothing to do if the text is the applied one, and nothing to send while check holds errors.
    // An unapplied text with errors can still be reverted, as Revert looks only at the difference.
    apply.disabled = same || problems > 0;
    apply.tooltip = problems > 0 ? "Fix the problems first: a script that does not parse never plays"
                                 : "Make the script play";
    const Rect applyRect = layout.buttons[0];
    // The toolkit's disabled buttons take no hover: the reason is shown by a
    // hover area of its own that does nothing when clicked.
    if (apply.disabled) {
        lumo::ui::HitTarget why = rowTarget(applyRect);
        why.grab = 0.0f;
        why.cursor = ImGuiMouseCursor_Arrow;
        why.tooltip = apply.tooltip;
        lumo::ui::interact("scriptApplyReason", why);
    }
    // Without an edits object a click changes nothing, and appliedText stays as it is.
    if (lumo::ui::button("scriptApply", applyRect, "Apply", apply) && ctx.edits != nullptr) {
        ctx.edits->setScript(text);
        // Recorded at once, so that when the engine reports this text the comparison at the start
        // of draw finds no difference and does not reset the editor under the user's caret.
        appliedText = text;
    }

    lumo::ui::ButtonOptions revert = options;
    revert.disabled = same;
    revert.tooltip = "Back to the script that is playing";
    if (lumo::ui::button("scriptRevert", layout.buttons[1], "Revert", revert)) editor.setText(appliedText);

    lumo::ui::ButtonOptions add = options;
    add.tooltip = "Add a handler for an event, with what it can read";
    const Rect addRect = layout.buttons[2];
    // The button only opens the popup by its id; handlerMenu draws it under the same id. The other
    // two buttons work with samplesMenu and paramBrowser in the same way, so a renamed id must
    // change in both places.
    if (lumo::ui::button("scriptAddHandler", addRect, "Add handler", add))
        lumo::ui::openContextMenu("scriptHandlers", ImVec2(addRect.x, addRect.y + addRect.height));

    lumo::ui::ButtonOptions samples = options;
    samples.tooltip = "Worked examples of what a script can do";
    const Rect samplesRect = layout.buttons[3];
    if (lumo::ui::button("scriptSamples", samplesRect, "Samples", samples))
        lumo::ui::openContextMenu("scriptSamples", ImVec2(samplesRect.x, samplesRect.y + samplesRect.height));

    lumo::ui::ButtonOptions param = options;
    param.tooltip = "Insert a parameter's path at the caret";
    const Rect paramRect = layout.buttons[4];
    if (lumo::ui::button("scriptParam", paramRect, "Parameter", param)) lumo::ui::openPopup("scriptParams");

    drawToolbarStatus(layout.status, text, same, problems);
    // The three popups are called on every frame, not only after a click, because an open one has
    // to be drawn and asked for its choice each time.
    handlerMenu();
    samplesMenu();
    paramBrowser(paramRect, ctx);
}

void ScriptPage::drawToolbarStatus(const Rect& rest, const std::string& text, bool same, std::size_t problems) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Problems come before the rest, so a text that is both changed and faulty shows the count.
    // "No script" needs an empty text that is also the applied one; an emptied but unapplied
    // editor says "Not applied".
    if (problems > 0) {
        const std::string status = std::to_string(problems) + (problems == 1 ? " problem" : " problems");
        lumo::ui::drawLabel(list, rest, status, 1, palette(Col::Warning), 2);
    } else {
        const char* status = !same ? "Not applied" : text.empty() ? "No script" : "Applied";
        lumo::ui::drawLabel(list, rest, status, 1, palette(Col::TextDim), 2);
    }
}

// The handler templates; a chosen one is appended after a blank line.
void ScriptPage::handlerMenu() {
    // Each item's id is its index in templates, which is how the choice is turned back into a
    // template below.
    std::vector<lumo::ui::MenuItem> items;
    const auto templates = handlerTemplates();
    for (std::size_t i = 0; i < templates.size(); ++i)
        items.emplace_back(std::string("on ") + templates[i].signature, std::string(), static_cast<std::uint32_t>(i),
                           false, true);
    const lumo::ui::MenuChoice choice = lumo::ui::contextMenu("scriptHandlers", items);
    if (choice.chosen && choice.id < templates.size()) {
        std::string script = editor.text();
        // Ends an unfinished last line first, so that the next feed makes a blank line and does
        // not merely close the old one.
        if (!script.empty() && script.back() != '\n') script += '\n';
        script += '\n';
        script += handlerTemplateText(templates[choice.id]);
        // Changes only the editor's text; the new handler does not play until it is applied.
        editor.setText(script);
        const auto feeds = std::count(script.begin(), script.end(), '\n');
        // A text of n feeds that ends in one has n filled lines, so this goes to the line above
        // the last of them. For a template "on x", a body line and "end", each with its feed, that
        // is the body.
        editor.goToLine(static_cast<int>(feeds) - 1);
    }
}

// The worked examples, a heading before each group.
void ScriptPage::samplesMenu() {
    std::vector<lumo::ui::MenuItem> items;
    const auto rows = scriptSamples();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The groups are compared as text, since equal names may lie at different addresses. A
        // heading appears whenever the group changes, so samples of one group must stand together
        // or the heading repeats.
        if (i == 0 || std::string_view(rows[i].group) != rows[i - 1].group) {
            lumo::ui::MenuItem heading;
            heading.kind = 2;
            heading.label = rows[i].group;
            items.push_back(std::move(heading));
        }
        // The id is the sample's own index and not its place in the menu, so the headings in
        // between do not shift the choice.
        items.emplace_back(rows[i].title, std::string(), static_cast<std::uint32_t>(i), false, true);
    }
    const lumo::ui::MenuChoice choice = lumo::ui::contextMenu("scriptSamples", items);
    // The sample is inserted into the text and does not replace the script already there.
    if (choice.chosen && choice.id < rows.size()) editor.insertText(rows[choice.id].code);
}

// The parameter paths; a chosen one is inserted at the caret, quoted.
void ScriptPage::paramBrowser(const Rect& anchor, EditorContext& ctx) {
    const ScriptParamPaths& paths = scriptParamPaths(ctx.engine);
    lumo::ui::BrowserOptions browse;
    browse.width = 620.0f;
    browse.height = 480.0f;
    const lumo::ui::BrowserResult chosen = lumo::ui::browser("scriptParams", anchor, paths.ids, paths.groups, -1, browse);
    // The sign is tested before the cast, as a negative index would become a huge unsigned one.
    // The quotes are added because paths are written as strings in a script; complete() leaves
    // them out, since there the caret is already inside a string.
    if (chosen.chosen && chosen.index >= 0 && static_cast<std::size_t>(chosen.index) < paths.ids.size())
        editor.insertText("\"" + paths.ids[static_cast<std::size_t>(chosen.index)] + "\"");
}

} // namespace lumo::editor
