/*
 * Registers embedded font data with an atlas. loadFonts goes through the data in index order and
 * loadFont throws on the first failure, so a returned array holds no null font.
 */
#include "ui/theme/fonts.h"

#include <climits>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace lumo::ui {

ImFont* loadFont(ImFontAtlas& atlas, std::span<const unsigned char> data, const char* name) {
    ImFont* font = nullptr;
    // The atlas takes the size as an int. Empty or larger data skips the call and ends in the
    // throw below.
    if (!data.empty() && data.size() <= static_cast<std::size_t>(INT_MAX)) {
        ImFontConfig config;
        std::snprintf(config.Name, sizeof config.Name, "%s", name);
        // Otherwise the atlas would free bytes that belong to the program image.
        config.FontDataOwnedByAtlas = false;
        // The atlas writes through this pointer only when it owns the data.
        void* bytes = const_cast<unsigned char*>(data.data());
        font = atlas.AddFontFromMemoryTTF(bytes, static_cast<int>(data.size()), 12.0f, &config, nullptr);
    }
    if (font == nullptr) throw std::runtime_error(std::string("lumo-ui: embedded font failed to load: ") + name);
    return font;
}

std::array<ImFont*, kFontCount> loadFonts(ImFontAtlas& atlas,
                                          const std::array<std::span<const unsigned char>, kFontCount>& data) {
    std::array<ImFont*, kFontCount> fonts{};
    for (std::size_t i = 0; i < kFontCount; ++i) fonts[i] = loadFont(atlas, data[i], kFontNames[i]);
    return fonts;
}

} // namespace lumo::ui
