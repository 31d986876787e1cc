#pragma once
// The five fonts of a context, loaded from data compiled into the program.
#include <array>
#include <span>

#include <imgui.h>

#include "ui/core/context.h"

namespace lumo::ui {

// Names of the fonts by index, as the atlas's font configurations carry them.
inline constexpr std::array<const char*, kFontCount> kFontNames = {
    "Inter Regular", "Inter Medium", "Inter Bold", "JetBrains Mono", "JetBrains Mono Bold"};

// Loads one font at a base size of 12 px; the atlas keeps its own copy of the
// data. Throws std::runtime_error "lumo-ui: embedded font failed to load: <name>".
ImFont* loadFont(ImFontAtlas& atlas, std::span<const unsigned char> data, const char* name);

// Loads the five fonts in index order.
std::array<ImFont*, kFontCount> loadFonts(ImFontAtlas& atlas,
                                          const std::array<std::span<const unsigned char>, kFontCount>& data);

} // namespace lumo::ui
