#pragma once
// The editor's Win32 child window inside the window a host hands over: it owns
// the renderer, draws frames on its own timer (and on size and paint), and
// forwards input to the UI library. Everything runs on the host's GUI thread.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ui/core/view.h"

namespace lumo::ui {
class UiContext;
}

namespace lumo::ui::win32 {

class Renderer;

// The class name of this module's windows, "LumoUiEmbedded_<module handle>":
// all windows of one loaded module share it, two loaded copies differ.
const std::wstring& windowClassName();

class EmbeddedWindow {
public:
    // The view is not owned and must outlive the window.
    EmbeddedWindow(View* view, ViewOptions options);
    ~EmbeddedWindow();
    EmbeddedWindow(const EmbeddedWindow&) = delete;
    EmbeddedWindow& operator=(const EmbeddedWindow&) = delete;

    // Creates (or re-creates) the child window under the parent and makes it
    // drawable. False, with no window left, when the parent is null or the
    // window or its renderer cannot be made.
    bool attach(HWND parent);
    void show();
    void hide();
    void setSize(std::uint32_t width, std::uint32_t height);
    // The host's display scale; values that are not positive and finite are
    // ignored. It outlasts re-attaching.
    void setScale(float scale);

    HWND handle() const;
    Renderer& renderer();
    UiContext* context() const;

    struct Impl; // the window's state, reached by its window procedure

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace lumo::ui::win32
