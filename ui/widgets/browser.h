#pragma once
// A scrollable child region over a known content height, the one-line text
// field, and the browser: a popup under an anchor for choosing one item out of
// many, with a search box, category pills, grouped items in balanced columns
// and keyboard navigation.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "ui/core/rect.h"
#include "ui/widgets/layout.h"

namespace lumo::ui {

struct ScrollArea {
    Rect content;      // where the caller draws; its height is the content height given
    bool open = false; // the region is visible
};

// Always call endScrollArea after beginScrollArea, open or not.
ScrollArea beginScrollArea(const char* id, const Rect& area, float contentHeight);
void endScrollArea(const ScrollArea& area);

struct TextFieldOptions {
    Sizing sizing;
    std::uint32_t align = 0;
    const char* hint = nullptr;     // greyed text while the field is empty
    bool monospace = false;         // text kind 5
    bool numeric = false;           // only characters of a decimal number
    bool compact = false;           // 18 instead of 24 px high, text kind 1
    const char* tooltip = nullptr;
};

enum TextFieldEvent : std::int32_t {
    kTextNothing = 0,
    kTextEdited = 1,    // the text changed this frame
    kTextEntered = 2,   // Enter was pressed
    kTextCancelled = 3, // focus lost with Escape
    kTextLeft = 4,      // focus lost otherwise
};

TextFieldEvent textField(const char* id, const Rect& area, std::string& text, const TextFieldOptions& options = {});

struct BrowserOptions {
    bool search = true;
    std::span<const std::string> keywords; // second searched text per item (may be shorter than the items)
    std::uint32_t columns = 3;
    float width = 620.0f;  // logical px
    float height = 480.0f; // largest item area height, logical px
};

struct BrowserResult {
    std::int32_t index = -1; // meaningful only when chosen
    bool chosen = false;
};

struct BrowserState {
    std::int32_t category = 0; // 0 "All", k the k-th category
    std::string query;
    std::int32_t highlight = -1;
    bool opening = true;
};

// `categories` holds each item's category (it may be shorter than the items).
BrowserResult browser(const char* id, const Rect& anchor, std::span<const std::string> items,
                      std::span<const std::string> categories, int selected, const BrowserOptions& options);

// Line starts of the greedy rule: a line breaks before a size that would take
// a non-empty line over the limit.
std::vector<int> greedyBreaks(const std::vector<float>& sizes, float limit);
// Line starts of the most even greedy layout in at most maxLines lines.
std::vector<int> balancedBreaks(const std::vector<float>& sizes, int maxLines);
// Case-insensitive (ASCII) substring test; an empty needle is always found.
bool containsText(std::string_view haystack, std::string_view needle);

} // namespace lumo::ui
