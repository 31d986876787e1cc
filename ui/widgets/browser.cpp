/*
 * Provides a searchable, grouped dropdown list and the pieces it is built from: a scroll area, a
 * text field, a line breaker and a text match. Each frame browser groups the items by category,
 * filters them by pill and query, applies the keyboard, lays the sections out in columns and draws
 * them in a scroll area. Query, pill and highlight live in the context's state store between
 * frames, while groups and sections are rebuilt each time. Items are referred to by their index in
 * the caller's list throughout, so filtering never changes what a highlight or a choice means.
 */
#include "ui/widgets/browser.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <imgui_internal.h>
#include <misc/cpp/imgui_stdlib.h>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/core/shared_ops.h"
#include "ui/paint/paint.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/popups.h"

namespace lumo::ui {

namespace {

// The name is a view of the caller's category string or of a literal, so a group must not outlive
// the call that built it. The items are indices into the caller's list, in ascending order.
struct Group {
    std::string_view name;
    std::vector<int> items;
};

// The index goes on the ID stack, so areas that share a name still have separate press state.
Interaction pressArea(const char* name, int index, const Rect& r) {
    HitTarget target;
    target.shape = 3;
    target.rect = r;
    target.grab = 8.0f;
    target.cursor = ImGuiMouseCursor_Hand;
    ImGui::PushID(index);
    const Interaction in = interact(name, target);
    ImGui::PopID();
    return in;
}

} // namespace

// Every call needs a matching endScrollArea, also when open is false, because ImGui wants EndChild
// whatever BeginChild returned.
ScrollArea beginScrollArea(const char* id, const Rect& area, float contentHeight) {
    ImGui::SetCursorScreenPos(area.min());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ScrollArea scroll;
    scroll.open = ImGui::BeginChild(id, ImVec2(area.width, area.height), ImGuiChildFlags_None,
                                    ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    // Inside the child the cursor already includes the scroll offset, so content drawn relative to
    // this point moves as the user scrolls.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = std::isfinite(contentHeight) ? std::max(contentHeight, 0.0f) : 0.0f;
    // The available width leaves out a visible scrollbar, so content.width can be smaller than the
    // area's width.
    scroll.content = {p.x, p.y, std::max(ImGui::GetContentRegionAvail().x, 0.0f), h};
    return scroll;
}

void endScrollArea(const ScrollArea& area) {
    if (area.open) {
        ImGui::SetCursorScreenPos(area.content.min());
        // The dummy item tells ImGui how tall the content is. Contents drawn straight to the draw
        // list do not count, so without it there would be nothing to scroll.
        ImGui::Dummy(ImVec2(area.content.width, area.content.height));
    }
    ImGui::EndChild();
}

// Returns at most one event a frame. The text is edited in place, so the caller's string already
// holds the new content when an event arrives.
TextFieldEvent textField(const char* id, const Rect& area, std::string& text, const TextFieldOptions& options) {
    const TextKind kind = options.monospace ? 5 : options.compact ? 1 : 2;
    float s = scale();
    const ImVec2 design(200.0f * s, (options.compact ? 18.0f : 24.0f) * s);
    ItemBox box = placeItem(area, options.sizing, design, static_cast<std::int32_t>(options.align), 1);
    // Read again after placeItem so the padding, border and text use the scale in force once the
    // item is placed; the design size above uses the scale from before.
    s = scale();
    const Rect& b = box.rect;
    ImGui::SetCursorScreenPos(b.min());
    ImGui::SetNextItemWidth(b.width);
    const float textPx = textStyle(kind).size * s;
    // ImGui makes the field as tall as its text plus twice this padding, so half the spare height
    // fills the box: 14 px text in a 24 px box gets 5 px above and below. A box lower than its
    // text gets none.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6.0f * s, std::max((b.height - textPx) / 2.0f, 0.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, s);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, toImColour(palette(Col::Frame)));
    ImGui::PushStyleColor(ImGuiCol_Border, toImColour(palette(Col::Border)));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, toImColour(palette(Col::TextDisabled)));

    const bool escape = ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue;
    if (options.numeric) flags |= ImGuiInputTextFlags_CharsDecimal;
    // The ## prefix hides the label but keeps it as the ID. Fields with a null id all get the same
    // label, so they need different ID scopes.
    const std::string label = std::string("##") + (id != nullptr ? id : "");
    bool entered = false;
    {
        // The block ends the font scope right after the field, so the tooltip below is not drawn
        // in the field's font.
        FontScope font(kind);
        entered = options.hint != nullptr ? ImGui::InputTextWithHint(label.c_str(), options.hint, &text, flags)
                                          : ImGui::InputText(label.c_str(), &text, flags);
    }
    // With EnterReturnsTrue the call reports only Enter, so edits are detected separately. Enter
    // also deactivates the field, hence it is tested before the deactivation. The item queries
    // refer to the last item, so no other item may come between the field and them.
    TextFieldEvent event = kTextNothing;
    if (entered)
        event = kTextEntered;
    else if (ImGui::IsItemDeactivated())
        event = escape ? kTextCancelled : kTextLeft;
    else if (ImGui::IsItemEdited())
        event = kTextEdited;

    if (ImGui::IsItemActive()) rectOutline(ImGui::GetWindowDrawList(), b, palette(Col::BorderActive), 4.0f * s, s);
    if (options.tooltip != nullptr && ImGui::IsItemHovered()) itemTooltip(options.tooltip);
    // The counts must match the three colours and three style variables pushed above.
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
    endItem(box);
    return event;
}

// Returns the index at which each line starts, filling a line until the next size would pass the
// limit. Sizes {30, 30, 50} with limit 60 give {0, 2}, as a sum equal to the limit still fits.
// Empty input still yields {0}.
std::vector<int> greedyBreaks(const std::vector<float>& sizes, float limit) {
    std::vector<int> starts{0};
    float t = 0.0f;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The t > 0 test lets a size above the limit take a line of its own instead of starting an
        // empty one before it.
        if (t > 0.0f && t + sizes[i] > limit) {
            starts.push_back(static_cast<int>(i));
            t = 0.0f;
        }
        t += sizes[i];
    }
    return starts;
}

// Bisects for the smallest limit that still needs at most maxLines lines, which evens the lines
// out while keeping their order. For {30, 30, 50} and 2 lines the search runs between 50 and 110
// and closes in on 60, giving {0, 2}. maxLines must be at least 1.
std::vector<int> balancedBreaks(const std::vector<float>& sizes, int maxLines) {
    float lo = 0.0f, hi = 0.0f;
    for (float v : sizes) {
        lo = std::max(lo, v);
        hi += v;
    }
    // After 24 halvings the interval is about a 16-millionth of its first width, close to what a
    // float can resolve.
    for (int i = 0; i < 24; ++i) {
        const float mid = (lo + hi) / 2.0f;
        if (static_cast<int>(greedyBreaks(sizes, mid).size()) > maxLines)
            lo = mid;
        else
            hi = mid;
    }
    // Uses hi and not the midpoint: hi starts as the total, which fits one line, and only moves to
    // limits that were tried and fit.
    return greedyBreaks(sizes, hi);
}

bool containsText(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold for non-ASCII bytes. Comparison is by byte, not by character.
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                                [&](char a, char b) { return lower(a) == lower(b); });
    return it != haystack.end();
}

namespace {

// The items grouped by category, groups in order of first appearance.
std::vector<Group> groupItems(std::span<const std::string> items, std::span<const std::string> categories) {
    std::vector<Group> groups;
    const int itemCount = static_cast<int>(items.size());
    for (int i = 0; i < itemCount; ++i) {
        // Used when the category is empty or the list of categories is too short. Four items with
        // categories {"A", "", "A"} give A with 0 and 2, and Other with 1 and 3. A caller's own
        // "Other" category joins the same group.
        std::string_view name = "Other";
        if (static_cast<std::size_t>(i) < categories.size() && !categories[i].empty()) name = categories[i];
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == name; });
        if (it == groups.end()) {
            groups.push_back({name, {}});
            // push_back may move the vector's storage, so the iterator is taken afresh.
            it = groups.end() - 1;
        }
        it->items.push_back(i);
    }
    return groups;
}

// Pills "All" and one per group, wrapped into lines from y, and the rule under
// them. Returns the top of the body.
float categoryPills(ImDrawList* list, ImVec2 p, float w, float y, const std::vector<Group>& groups,
                    BrowserState& state) {
    const float s = scale();
    float x = p.x;
    const float pillH = 20.0f * s, pillGap = 4.0f * s;
    // Pill 0 is "All" and pill k stands for groups[k - 1]; state.category uses the same numbering.
    for (int k = 0; k <= static_cast<int>(groups.size()); ++k) {
        const std::string_view name = k == 0 ? std::string_view("All") : groups[k - 1].name;
        const float pw = measureText(name, 1).x + 24.0f * s;
        // The first pill of a line never wraps, so one wider than the whole line does not leave an
        // empty line above it.
        if (x > p.x && x + pw > p.x + w) {
            x = p.x;
            y += pillH + pillGap;
        }
        const Rect pill{x, y, pw, pillH};
        const Interaction in = pressArea("pill", k, pill);
        if (in.clicked && in.hovered) {
            state.category = k;
            // Dropping the highlight makes Enter take the first item of the newly chosen category.
            state.highlight = -1;
        }
        // Evaluated after the click is handled, so a pill clicked now is already drawn as
        // selected, along with the pills after it.
        const bool on = state.category == k;
        rectFilled(list, pill, on ? palette(Col::Raised) : in.hovered ? palette(Col::ButtonHovered) : palette(Col::Button),
                   pillH / 2.0f);
        rectOutline(list, pill, on ? palette(Col::BorderActive) : palette(Col::Border), pillH / 2.0f, 1.0f);
        drawLabel(list, pill, name, 1, on ? palette(Col::Text) : palette(Col::TextDim), 1);
        x += pw + pillGap;
    }
    y += pillH + 8.0f * s;
    list->AddLine(ImVec2(p.x, y), ImVec2(p.x + w, y), toImColour(palette(Col::Border)), s);
    return y + 8.0f * s;
}

// The matching items of each shown group; groups with none are left out.
std::vector<Group> matchingSections(const std::vector<Group>& groups, std::span<const std::string> items,
                                    const BrowserOptions& options, const BrowserState& state) {
    std::vector<Group> sections;
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
        // Category 0 lets every group through; otherwise only group category - 1 is kept.
        if (state.category != 0 && state.category != g + 1) continue;
        Group section{groups[g].name, {}};
        for (int i : groups[g].items) {
            // The keywords may be fewer than the items; an item without any is matched by its text
            // alone.
            const bool keywordMatch = static_cast<std::size_t>(i) < options.keywords.size() &&
                                      containsText(options.keywords[i], state.query);
            if (state.query.empty() || containsText(items[i], state.query) || keywordMatch) section.items.push_back(i);
        }
        if (section.items.empty()) continue;
        sections.push_back(std::move(section));
    }
    return sections;
}

// Carries a choice made by key or by mouse. keyboardChoice creates it and drawSections may
// overwrite it, so a click wins over Enter in the same frame.
struct BrowserChoice {
    bool chosen = false;
    int index = -1;
};

// Up and down move the highlight through the shown items in order; Enter takes
// it, or the first item when nothing is highlighted.
BrowserChoice keyboardChoice(const std::vector<Group>& sections, BrowserState& state) {
    // The sections joined in order, so the arrows run down one column and go on at the top of the
    // next.
    std::vector<int> flat;
    for (const Group& section : sections) flat.insert(flat.end(), section.items.begin(), section.items.end());
    BrowserChoice out;
    if (flat.empty()) return out;
    const int count = static_cast<int>(flat.size());
    // The highlight is an item index, so its place among the shown items is searched for anew.
    // With shown items {4, 7, 2} and highlight 7 the position is 1, and Down makes the highlight
    // 2.
    int position = static_cast<int>(std::find(flat.begin(), flat.end(), state.highlight) - flat.begin());
    if (position == count) position = -1;
    // The ends clamp and do not wrap. From no highlight (-1) both Down and Up go to the first
    // item.
    if (ImGui::IsKeyPressed(ImGuiKey_DownArrow, true)) position = std::min(count - 1, position + 1);
    if (ImGui::IsKeyPressed(ImGuiKey_UpArrow, true)) position = std::max(position - 1, 0);
    // A highlighted item that the filter has hidden is forgotten here unless an arrow key has just
    // picked another.
    state.highlight = position < 0 ? -1 : flat[position];
    if (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false)) {
        out.chosen = true;
        out.index = state.highlight >= 0 ? state.highlight : flat.front();
    }
    return out;
}

// All four are in pixels with the UI scale already applied.
struct BrowserRows {
    float rowH = 0.0f, headH = 0.0f, sectionGap = 0.0f, columnGap = 0.0f;
};

// Columns: consecutive runs of sections, balanced by height. Returns the first
// section of each column; `tallest` receives the tallest column's height.
std::vector<int> sectionColumns(const std::vector<Group>& sections, const BrowserRows& rows, std::uint32_t columns,
                                float& tallest) {
    // At scale 1 a section of three items is 3 * 22 + 24 + 8 = 98 high. drawSections must advance
    // by the same amounts, or the scroll height and the drawn rows disagree.
    std::vector<float> heights;
    for (const Group& g : sections)
        heights.push_back(static_cast<float>(g.items.size()) * rows.rowH + rows.headH + rows.sectionGap);
    // At least one column even if zero are asked for, and no more columns than sections.
    const int bound = std::max(1, std::min(static_cast<int>(sections.size()), static_cast<int>(columns)));
    // No sections must mean no runs: balancedBreaks would return {0}, a run starting at a section
    // that does not exist.
    std::vector<int> runs = sections.empty() ? std::vector<int>{} : balancedBreaks(heights, bound);
    // With no sections one row's height is kept for the "Nothing matches" line.
    tallest = sections.empty() ? rows.rowH : 0.0f;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::size_t end = r + 1 < runs.size() ? static_cast<std::size_t>(runs[r + 1]) : sections.size();
        float h = 0.0f;
        for (std::size_t k = static_cast<std::size_t>(runs[r]); k < end; ++k) h += heights[k];
        tallest = std::max(tallest, h);
    }
    return runs;
}

// The sections in their columns: a heading each, then a row per item, the
// selected one marked with a dot. A clicked row is the choice.
void drawSections(const Rect& c, float w, const std::vector<Group>& sections, const std::vector<int>& runs,
                  const BrowserRows& rows, std::span<const std::string> items, int selected,
                  const BrowserState& state, BrowserChoice& choice) {
    // Called between beginScrollArea and endScrollArea, so this is the child window's list and the
    // rows are clipped to the body.
    ImDrawList* bodyList = ImGui::GetWindowDrawList();
    const float s = scale();
    const float rowH = rows.rowH, headH = rows.headH;
    if (sections.empty()) drawLabel(bodyList, {c.x, c.y, c.width, rowH}, "Nothing matches", 2, palette(Col::TextDim), 0);
    const auto n = static_cast<float>(runs.size());
    // Width left after the gaps, shared equally: 400 with two columns and a gap of 12 gives 194
    // each, the second starting 206 from the left. The test avoids dividing by zero when there are
    // no runs.
    const float cw = n > 0.0f ? (w - (n - 1.0f) * rows.columnGap) / n : w;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const float left = c.x + static_cast<float>(r) * (cw + rows.columnGap);
        float cy = c.y;
        const std::size_t end = r + 1 < runs.size() ? static_cast<std::size_t>(runs[r + 1]) : sections.size();
        for (std::size_t k = static_cast<std::size_t>(runs[r]); k < end; ++k) {
            std::string heading(sections[k].name);
            for (char& ch : heading) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            drawLabel(bodyList, {left + 4.0f * s, cy, cw, headH}, heading, 0, palette(Col::Accent), 0);
            cy += headH;
            for (int i : sections[k].items) {
                const Rect row{left, cy, cw, rowH};
                // Keyed by item index and not by row position, so a row keeps its identity when
                // the filter moves it.
                const Interaction in = pressArea("row", i, row);
                if (in.hovered || i == state.highlight) rectFilled(bodyList, row, palette(Col::ButtonHovered), 4.0f);
                const Rect textRect{row.x + 8.0f * s, row.y, std::max(row.width - 16.0f * s, 0.0f), row.height};
                // The dot's space is taken from every row, selected or not, so the labels line up.
                const float dot = std::min(10.0f * s, textRect.width);
                const bool isSelected = i == selected;
                if (isSelected)
                    circleFilled(bodyList, ImVec2(textRect.x + dot / 2.0f, row.y + rowH / 2.0f), 3.0f * s,
                                 palette(Col::Accent));
                drawLabel(bodyList, {textRect.x + dot, row.y, textRect.width - dot, rowH}, items[i], 2,
                          isSelected ? palette(Col::Accent) : palette(Col::Text), 0);
                if (in.clicked && in.hovered) {
                    choice.chosen = true;
                    choice.index = i;
                }
                cy += rowH;
            }
            cy += rows.sectionGap;
        }
    }
}

} // namespace

// Call it every frame, also while the popup is closed, because the closed frames are what prepare
// the reset for the next opening. A choice is reported in the frame it is made.
BrowserResult browser(const char* id, const Rect& anchor, std::span<const std::string> items,
                      std::span<const std::string> categories, int selected, const BrowserOptions& options) {
    BrowserResult result;
    UiContext* ui = context();
    if (ui == nullptr) return result;
    BrowserState& state = ui->state<BrowserState>(ImGui::GetID(id));
    const float s = scale();
    // Non-finite and negative sizes become 0 before they reach the layout.
    const float width = std::isfinite(options.width) ? std::max(options.width, 0.0f) : 0.0f;
    const float maxHeight = std::isfinite(options.height) ? std::max(options.height, 0.0f) : 0.0f;
    if (!dropdownPopup(id, anchor, ImVec2(width * s, 0.0f))) {
        // Armed on each closed frame, so the first open frame starts with a clean query, the "All"
        // pill and the current selection highlighted.
        state.opening = true;
        return result;
    }
    ImGui::PushID(id);
    const bool first = state.opening;
    if (first) {
        state.query.clear();
        state.category = 0;
        state.highlight = selected;
    }

    const std::vector<Group> groups = groupItems(items, categories);
    // The stored category dates from an earlier frame and the number of groups may have shrunk
    // since.
    state.category = std::clamp(state.category, 0, static_cast<int>(groups.size()));

    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = std::max(width * s - 20.0f * s, 0.0f);
    float y = p.y;
    if (options.search) {
        TextFieldOptions field;
        field.sizing = {2, 0.0f};
        field.hint = "Search";
        // Has to come directly before the field, since it gives focus to the next item submitted.
        if (first) ImGui::SetKeyboardFocusHere();
        // A changed query drops the highlight, so Enter takes the first match. Enter itself is
        // read by keyboardChoice, which is why the field's other events are ignored.
        if (textField("search", {p.x, y, w, 24.0f * s}, state.query, field) == kTextEdited) state.highlight = -1;
        y += 24.0f * s + 8.0f * s;
    }
    const float bodyTop = categoryPills(list, p, w, y, groups, state);

    const std::vector<Group> sections = matchingSections(groups, items, options, state);
    // Runs before drawing, so a moved highlight shows in the same frame.
    BrowserChoice choice = keyboardChoice(sections, state);

    const BrowserRows rows{22.0f * s, 24.0f * s, 8.0f * s, 12.0f * s};
    float tallest = 0.0f;
    const std::vector<int> runs = sectionColumns(sections, rows, options.columns, tallest);
    // The body shrinks to short content and scrolls once the content is taller than the maximum
    // height.
    const float visible = std::max(std::min(maxHeight * s, tallest), 0.0f);
    const ScrollArea body = beginScrollArea("body", {p.x, bodyTop, w, visible}, tallest);
    if (body.open) drawSections(body.content, w, sections, runs, rows, items, selected, state, choice);
    endScrollArea(body);
    // Goes back to the start and reserves pills and body as one item, so the popup's content size
    // covers what was drawn straight to its list.
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy(ImVec2(w, bodyTop + visible - p.y));

    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false) || choice.chosen) closePopup();
    state.opening = false;
    // Undoes the PushID made inside the popup, so it has to come before endPopup.
    ImGui::PopID();
    endPopup();
    if (choice.chosen) {
        result.chosen = true;
        result.index = choice.index;
    }
    return result;
}

} // namespace lumo::ui
