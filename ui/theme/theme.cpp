#include "ui/theme/theme.h"

#include <initializer_list>

#include "ui/core/colour.h"

namespace lumo::ui {

namespace {

void set(ImGuiStyle& style, std::initializer_list<ImGuiCol> roles, std::uint32_t argb) {
    for (ImGuiCol role : roles) style.Colors[role] = toImVec4(argb);
}

} // namespace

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
    style.ScrollbarRounding = 5;
    style.GrabRounding = 4;
    style.TabRounding = 4;
    style.HoverStationaryDelay = 0.1f;
    style.HoverDelayNormal = 0.6f;
    // A tooltip waits for a resting pointer and the normal delay, and shows for
    // disabled items too.
    style.HoverFlagsForTooltipMouse =
        ImGuiHoveredFlags_Stationary | ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_AllowWhenDisabled;

    using namespace theme;
    set(style, {ImGuiCol_Text}, kText);
    set(style, {ImGuiCol_TextDisabled}, kTextDisabled);
    set(style, {ImGuiCol_WindowBg, ImGuiCol_ChildBg, ImGuiCol_BorderShadow, ImGuiCol_ScrollbarBg, ImGuiCol_ResizeGrip},
        kClear);
    set(style, {ImGuiCol_PopupBg}, kPopupBg);
    set(style, {ImGuiCol_Border, ImGuiCol_Separator, ImGuiCol_TableBorderStrong}, kBorder);
    set(style, {ImGuiCol_TableBorderLight}, kBorderLight);
    set(style, {ImGuiCol_FrameBg}, kFrame);
    set(style, {ImGuiCol_FrameBgHovered}, mixColour(kFrame, 0xFFFFFFFF, 0.06f));
    set(style, {ImGuiCol_FrameBgActive}, mixColour(kFrame, 0xFFFFFFFF, 0.10f));
    set(style,
        {ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed, ImGuiCol_MenuBarBg,
         ImGuiCol_TableHeaderBg},
        kTitle);
    set(style,
        {ImGuiCol_ScrollbarGrab, ImGuiCol_ButtonActive, ImGuiCol_Header, ImGuiCol_HeaderActive, ImGuiCol_TabSelected},
        kRaised);
    set(style, {ImGuiCol_ScrollbarGrabHovered, ImGuiCol_SeparatorHovered, ImGuiCol_ResizeGripHovered}, kHover);
    set(style,
        {ImGuiCol_ScrollbarGrabActive, ImGuiCol_CheckMark, ImGuiCol_SliderGrab, ImGuiCol_SeparatorActive,
         ImGuiCol_ResizeGripActive, ImGuiCol_PlotLines, ImGuiCol_PlotHistogram, ImGuiCol_DragDropTarget,
         ImGuiCol_NavCursor},
        kAccent);
    set(style, {ImGuiCol_SliderGrabActive}, mixColour(kAccent, 0xFFFFFFFF, 0.20f));
    set(style, {ImGuiCol_Button, ImGuiCol_Tab}, kButton);
    set(style, {ImGuiCol_ButtonHovered, ImGuiCol_HeaderHovered, ImGuiCol_TabHovered}, kButtonHover);
    set(style, {ImGuiCol_TextSelectedBg}, kTextSelected);
    set(style, {ImGuiCol_ModalWindowDimBg}, kModalDim);
}

} // namespace lumo::ui
