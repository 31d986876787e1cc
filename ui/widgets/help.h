#pragma once
// A section of the keyboard-shortcuts help: a title and rows of keys and what
// they do, all views of static text.
#include <span>
#include <string_view>

namespace lumo::ui {

struct HelpRow {
    std::string_view keys;
    std::string_view description;
};

struct HelpSection {
    std::string_view title;
    std::span<const HelpRow> rows;
};

} // namespace lumo::ui
