#pragma once
// Line icons of the header bar, its name plate, the window caption buttons,
// the menu button and the transport. Each paints into a rectangle in a colour
// of the UI library's packing, which it passes on unchanged; strokes are
// logical px wide (times scale()).
#include <imgui.h>

#include "ui/core/rect.h"

namespace lumo::ui {

void menuIcon(ImDrawList* list, const Rect& r, ImU32 colour);
void undoIcon(ImDrawList* list, const Rect& r, ImU32 colour);
void redoIcon(ImDrawList* list, const Rect& r, ImU32 colour);
void saveIcon(ImDrawList* list, const Rect& r, ImU32 colour);
void nextIcon(ImDrawList* list, const Rect& r, ImU32 colour);
void previousIcon(ImDrawList* list, const Rect& r, ImU32 colour);
void closeIcon(ImDrawList* list, const Rect& r, ImU32 colour);
void maximiseIcon(ImDrawList* list, const Rect& r, ImU32 colour);
void restoreIcon(ImDrawList* list, const Rect& r, ImU32 colour);
void minimiseIcon(ImDrawList* list, const Rect& r, ImU32 colour);

void rewindIcon(ImDrawList* list, const Rect& r, ImU32 colour);
void playIcon(ImDrawList* list, const Rect& r, ImU32 colour);
void stopIcon(ImDrawList* list, const Rect& r, ImU32 colour);
// The record dot is red while recording, whatever colour is given.
void recordIcon(ImDrawList* list, const Rect& r, ImU32 colour, bool recording);
void loopIcon(ImDrawList* list, const Rect& r, ImU32 colour);

} // namespace lumo::ui
