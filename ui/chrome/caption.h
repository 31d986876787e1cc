#pragma once
// Minimise, maximise or restore, and close: the caption buttons of a view that
// runs in a frame window of its own without a title bar. Views inside the
// plug-in's window have no window host and draw none.
#include "ui/core/rect.h"
#include "ui/core/view.h"
#include "ui/widgets/buttons.h"

namespace lumo::ui {

// Draws the three buttons at the right end of the row and returns the width
// they take: 0 without a window host.
float captionButtons(const FrameInfo& frame, const Rect& row);
// One caption button; danger makes its hover fill red. True when clicked.
bool captionButton(const char* id, const Rect& rect, const IconPainter& icon, const char* tooltip, bool danger);

} // namespace lumo::ui
