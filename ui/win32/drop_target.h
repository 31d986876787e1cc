#pragma once
// The view's OLE drop target: feeds the dragged file names and the pointer
// position into its context's drop record and offers a copy only while the
// record accepts. Called by OLE on the GUI thread.
#include <windows.h>
#include <ole2.h>

#include <atomic>
#include <string>
#include <vector>

#include <imgui.h>

namespace lumo::ui {
class UiContext;
}

namespace lumo::ui::win32 {

class DropTarget final : public IDropTarget {
public:
    // One reference is held by the caller.
    DropTarget(UiContext* ui, HWND window);

    // Forgets the context and the window: OLE may still hold a reference after
    // the window detaches, and later calls must not reach a destroyed context.
    void detach();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

    // The file names a data object carries as a drop list, in UTF-8.
    static std::vector<std::string> fileNames(IDataObject* data);

private:
    ~DropTarget();
    ImVec2 clientPoint(POINTL point) const;
    DWORD effect() const;

    UiContext* ui_;
    HWND window_;
    std::atomic<ULONG> refs_{1};
};

} // namespace lumo::ui::win32
