#pragma once
// UTF-8 and the system's UTF-16 (Windows only). Invalid input converts with the
// system's replacement behaviour; an empty input gives an empty output.
#include <string>
#include <string_view>

namespace lumo::ui::win32 {

std::wstring utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::wstring_view utf16);

} // namespace lumo::ui::win32
