/*
 * Writes the editor's look into an ImGuiStyle by plain assignment. applyThemeColours sets sizes
 * and tooltip timing first, then hands groups of colour roles to the set helpers, which look the
 * shade up in the palette and convert it for ImGui. It touches nothing but the style it is given.
 */
#include "ui/theme/theme.h"

#include <initializer_list>

#include "ui/core/colour.h"

namespace lumo::ui {

namespace {

// Takes a finished ARGB value, which is how the mixed shades from lighter reach the style.
void set(ImGuiStyle& style, std::initializer_list<ImGuiCol> roles, std::uint32_t argb) {
    for (ImGuiCol role : roles) style.Colors[role] = toImVec4(argb);
}

// Resolves the palette entry once and forwards it to the overload above.
void set(ImGuiStyle& style, std::initializer_list<ImGuiCol> roles, Col colour) { set(style, roles, palette(colour)); }

// A hover or press shade of a role: the role mixed towards white.
std::uint32_t lighter(Col colour, float t) { return mixColour(palette(colour), palette(Col::White), t); }

} // namespace

// Sizes are absolute and unscaled, so a second call on a scaled style undoes the scaling of these
// fields. Roles not named here, such as the table row backgrounds, keep the colour the style came
// with.
void applyThemeColours(ImGuiStyle& style) {
    style.WindowPadding = ImVec2(8, 6);
    style.WindowRounding = 0;
    style.WindowBorderSize = 0;
    style.ChildRounding = 8;
    style.PopupRounding = 6;
    style.PopupBorderSize = 1;
    style.FramePadding = ImVec2(6, 4);
    style.FrameRounding = 4;
    style.FrameBorderSize = 0;
    style.ItemSpacing = ImVec2(8, 4);
    style.ItemInnerSpacing = ImVec2(4, 4);
    style.ScrollbarSize = 10;
    // Half of ScrollbarSize, which gives the grab fully round ends; change the two together.
    style.ScrollbarRounding = 5;
    style.GrabRounding = 4;
    style.TabRounding = 4;
    // Both times are in seconds: the pointer must rest for 0.1 before it counts as stationary, and
    // the normal delay is 0.6.
    style.HoverStationaryDelay = 0.1f;
    style.HoverDelayNormal = 0.6f;
    // A tooltip waits for a resting pointer and the normal delay, and shows for
    // disabled items too.
    style.HoverFlagsForTooltipMouse =
        ImGuiHoveredFlags_Stationary | ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_AllowWhenDisabled;

    set(style, {ImGuiCol_Text}, Col::Text);
    set(style, {ImGuiCol_TextDisabled}, Col::TextDisabled);
    set(style, {ImGuiCol_WindowBg, ImGuiCol_ChildBg, ImGuiCol_BorderShadow, ImGuiCol_ScrollbarBg, ImGuiCol_ResizeGrip},
        Col::Clear);
    set(style, {ImGuiCol_PopupBg}, Col::PopupBg);
    set(style, {ImGuiCol_Border, ImGuiCol_Separator, ImGuiCol_TableBorderStrong}, Col::Border);
    set(style, {ImGuiCol_TableBorderLight}, Col::BorderLight);
    set(style, {ImGuiCol_FrameBg}, Col::Frame);
    set(style, {ImGuiCol_FrameBgHovered}, lighter(Col::Frame, 0.06f));
    set(style, {ImGuiCol_FrameBgActive}, lighter(Col::Frame, 0.10f));
    set(style,
        {ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed, ImGuiCol_MenuBarBg,
         ImGuiCol_TableHeaderBg},
        Col::Title);
    set(style,
        {ImGuiCol_ScrollbarGrab, ImGuiCol_ButtonActive, ImGuiCol_Header, ImGuiCol_HeaderActive, ImGuiCol_TabSelected},
        Col::Raised);
    set(style, {ImGuiCol_ScrollbarGrabHovered, ImGuiCol_SeparatorHovered, ImGuiCol_ResizeGripHovered}, Col::Hover);
    set(style,
        {ImGuiCol_ScrollbarGrabActive, ImGuiCol_CheckMark, ImGuiCol_SliderGrab, ImGuiCol_SeparatorActive,
         ImGuiCol_ResizeGripActive, ImGuiCol_PlotLines, ImGuiCol_PlotHistogram, ImGuiCol_DragDropTarget,
         ImGuiCol_NavCursor},
        Col::Accent);
    set(style, {ImGuiCol_SliderGrabActive}, lighter(Col::Accent, 0.20f));
    set(style, {ImGuiCol_Button, ImGuiCol_Tab}, Col::Button);
    set(style, {ImGuiCol_ButtonHovered, ImGuiCol_HeaderHovered, ImGuiCol_TabHovered}, Col::ButtonHovered);
    set(style, {ImGuiCol_TextSelectedBg}, Col::TextSelectedBg);
    set(style, {ImGuiCol_ModalWindowDimBg}, Col::ModalDim);
}

} // namespace lumo::ui
