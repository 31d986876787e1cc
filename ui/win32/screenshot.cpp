/*
 * Checks a picture's dimensions and buffer length, then has stb_image_write encode it as
 * four-channel rows.
 */
#include "ui/win32/screenshot.h"

#include <climits>

#include <stb_image_write.h>

namespace lumo::ui::win32 {

bool writePng(const std::string& path, const Screenshot& shot) {
    // The row stride w * 4 is passed as an int, which caps the width at INT_MAX / 4.
    if (shot.width == 0 || shot.height == 0 || shot.width > INT_MAX / 4 || shot.height > INT_MAX) return false;
    if (shot.rgba.size() != static_cast<std::size_t>(shot.width) * shot.height * 4) return false;
    const int w = static_cast<int>(shot.width);
    const int h = static_cast<int>(shot.height);
    return stbi_write_png(path.c_str(), w, h, 4, shot.rgba.data(), w * 4) != 0;
}

} // namespace lumo::ui::win32
