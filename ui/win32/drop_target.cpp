/*
 * Passes OLE drag and drop over a window on to the drop record of its UiContext. The file names
 * are read once, when the drag enters; moving and dropping pass on only the point, and the effect
 * returned tells the source whether a copy is accepted. References can outlast the window, so
 * detach cuts the link to the context, after which the object refuses every drag until its last
 * Release deletes it.
 */
#include "ui/win32/drop_target.h"

#include <shellapi.h>

#include "ui/core/context.h"
#include "ui/win32/census.h"
#include "ui/win32/text_convert.h"

namespace lumo::ui::win32 {

DropTarget::DropTarget(UiContext* ui, HWND window) : ui_(ui), window_(window) {
    countUp(censusCounters().dropTargets);
}

DropTarget::~DropTarget() { countDown(censusCounters().dropTargets); }

// Has to run before the context is destroyed, since every callback uses ui_ while it is not null.
void DropTarget::detach() {
    ui_ = nullptr;
    window_ = nullptr;
}

HRESULT STDMETHODCALLTYPE DropTarget::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
        *out = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DropTarget::AddRef() { return refs_.fetch_add(1) + 1; }

ULONG STDMETHODCALLTYPE DropTarget::Release() {
    // The count comes from the result of the subtraction and is kept in a local, because refs_
    // must not be read after the delete.
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

ImVec2 DropTarget::clientPoint(POINTL point) const {
    // OLE gives screen coordinates: with the client area at 300, 200 the point 340, 260 becomes
    // 40, 60.
    POINT p{point.x, point.y};
    ScreenToClient(window_, &p);
    return ImVec2(static_cast<float>(p.x), static_cast<float>(p.y));
}

DWORD DropTarget::effect() const { return ui_ != nullptr && ui_->drop.accepting ? DROPEFFECT_COPY : DROPEFFECT_NONE; }

HRESULT STDMETHODCALLTYPE DropTarget::DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) {
    if (ui_ != nullptr) {
        const ImVec2 p = clientPoint(point);
        // No exception may leave a COM method, so it is caught here.
        try {
            ui_->drop.enter(fileNames(data), p);
        } catch (...) {
            // Out of memory for the names: the drag goes by as one without files.
            ui_->drop.enter({}, p);
        }
    }
    // The parameter hides the method of the same name, hence this->.
    if (effect != nullptr) *effect = this->effect();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragOver(DWORD, POINTL point, DWORD* effect) {
    if (ui_ != nullptr) ui_->drop.over(clientPoint(point));
    if (effect != nullptr) *effect = this->effect();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragLeave() {
    if (ui_ != nullptr) ui_->drop.leave();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::Drop(IDataObject*, DWORD, POINTL point, DWORD* effect) {
    // The effect is decided before the drop changes the record; the names are
    // the ones read when the drag entered.
    if (effect != nullptr) *effect = this->effect();
    if (ui_ != nullptr) ui_->drop.drop(clientPoint(point));
    return S_OK;
}

std::vector<std::string> DropTarget::fileNames(IDataObject* data) {
    std::vector<std::string> names;
    if (data == nullptr) return names;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium))) return names;
    if (auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            const UINT length = DragQueryFileW(drop, i, nullptr, 0);
            // The length leaves out the closing null: a name of 5 characters needs room for 6 and
            // is cut back to 5 below.
            std::wstring name(length + 1, L'\0');
            const UINT copied = DragQueryFileW(drop, i, name.data(), length + 1);
            name.resize(copied);
            names.push_back(utf16ToUtf8(name));
        }
        GlobalUnlock(medium.hGlobal);
    }
    // Outside the lock test, since the medium has to be released even when locking fails.
    ReleaseStgMedium(&medium);
    return names;
}

} // namespace lumo::ui::win32
