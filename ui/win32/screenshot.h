#pragma once
// Writing a renderer's screenshot as a PNG file: a test and development
// facility, not used by the plug-in itself.
#include <string>

#include "ui/win32/renderer.h"

namespace lumo::ui::win32 {

// Writes the picture to a UTF-8 path; false when it cannot.
bool writePng(const std::string& path, const Screenshot& shot);

} // namespace lumo::ui::win32
