#include "plugin/vst3/vst3_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace orvanta::vst3 {

// The plug-in's "clap.gui" embedded into the host's HWND: attached creates
// the GUI, parents and shows it, removed hides and destroys it. One view per
// instance at a time (the plug-in has one GUI); the view keeps the instance
// alive, and an instance torn down first takes the GUI with it.
class EditorView final : public IPlugView, public IPlugViewContentScaleSupport {
public:
    explicit EditorView(Instance& owner) : owner_(&owner) {
        owner.addRef();
        owner.setView(this);
    }
    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;

    tresult queryInterface(const TUID iid, void** obj) noexcept override {
        return answerQuery(*this, iid, obj,
                           {{{kFUnknownIid, kPlugViewIid}, static_cast<IPlugView*>(this)},
                            {{kPlugViewContentScaleSupportIid}, static_cast<IPlugViewContentScaleSupport*>(this)}});
    }
    uint32 addRef() noexcept override { return refs_.add(); }
    uint32 release() noexcept override { return refs_.release([this] { delete this; }); }

    tresult isPlatformTypeSupported(FIDString type) noexcept override {
        return supports(type) ? kResultTrue : kResultFalse;
    }
    tresult attached(void* parent, FIDString type) noexcept override {
        if (parent == nullptr) return kInvalidArgument;
        if (!supports(type) || created_) return kResultFalse;
        const clap_plugin_t* p = plugin();
        if (!gui()->create(p, CLAP_WINDOW_API_WIN32, false)) return kResultFalse;
        created_ = true;
        if (scale_ > 0.0) gui()->set_scale(p, scale_);
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_WIN32;
        window.win32 = parent;
        if (!gui()->set_parent(p, &window)) {
            closeGui();
            return kResultFalse;
        }
        gui()->show(p);
        return kResultOk;
    }
    tresult removed() noexcept override {
        if (!created_) return kResultFalse;
        closeGui();
        // The gestures the editor closed on its way out reach the handler.
        if (!gone_ && owner_ != nullptr) owner_->serviceMainThread();
        return kResultOk;
    }
    // The embedded window takes its own mouse and keys.
    tresult onWheel(float) noexcept override { return kResultFalse; }
    tresult onKeyDown(char16, int16, int16) noexcept override { return kResultFalse; }
    tresult onKeyUp(char16, int16, int16) noexcept override { return kResultFalse; }
    tresult getSize(ViewRect* size) noexcept override {
        if (size == nullptr) return kInvalidArgument;
        uint32_t w = 0, h = 0;
        if (!currentSize(w, h)) return kResultFalse;
        *size = ViewRect{0, 0, static_cast<int32>(w), static_cast<int32>(h)};
        return kResultOk;
    }
    // The host's new size: an open GUI decides (a fixed-size one takes only
    // the size it supports, also the one it is asking the frame for); a
    // closed one agrees to the size it has, or to any where it resizes.
    tresult onSize(ViewRect* size) noexcept override {
        if (size == nullptr) return kInvalidArgument;
        if (gui() == nullptr) return kResultFalse;
        const int64_t w = static_cast<int64_t>(size->right) - size->left;
        const int64_t h = static_cast<int64_t>(size->bottom) - size->top;
        if (w <= 0 || h <= 0 || w > 0xFFFFFF || h > 0xFFFFFF) return kInvalidArgument;
        if (created_)
            return gui()->set_size(plugin(), static_cast<uint32_t>(w), static_cast<uint32_t>(h)) ? kResultOk
                                                                                                : kResultFalse;
        uint32_t cw = 0, ch = 0;
        if (currentSize(cw, ch) && cw == w && ch == h) return kResultOk;
        return gui()->can_resize(plugin()) ? kResultOk : kResultFalse;
    }
    tresult onFocus(TBool) noexcept override { return kResultOk; }
    tresult setFrame(IPlugFrame* frame) noexcept override {
        frame_ = frame;
        return kResultOk;
    }
    tresult canResize() noexcept override {
        return gui() != nullptr && gui()->can_resize(plugin()) ? kResultTrue : kResultFalse;
    }
    // A size the GUI can take, near the one asked: the GUI's own adjustment
    // (a fixed-size GUI's is its one size), else the size it has.
    tresult checkSizeConstraint(ViewRect* rect) noexcept override {
        if (rect == nullptr) return kInvalidArgument;
        if (gui() == nullptr) return kResultFalse;
        uint32_t w = 0, h = 0;
        const int64_t askedW = static_cast<int64_t>(rect->right) - rect->left;
        const int64_t askedH = static_cast<int64_t>(rect->bottom) - rect->top;
        const bool valid = askedW > 0 && askedH > 0 && askedW <= 0xFFFFFF && askedH <= 0xFFFFFF;
        if (valid || !gui()->can_resize(plugin())) {
            w = valid ? static_cast<uint32_t>(askedW) : 0;
            h = valid ? static_cast<uint32_t>(askedH) : 0;
            if (!gui()->adjust_size(plugin(), &w, &h) && !currentSize(w, h)) return kResultFalse;
        } else if (!currentSize(w, h)) {
            return kResultFalse;
        }
        rect->right = rect->left + static_cast<int32>(std::min<uint32_t>(w, 0xFFFFFF));
        rect->bottom = rect->top + static_cast<int32>(std::min<uint32_t>(h, 0xFFFFFF));
        return kResultTrue;
    }
    // The host's display scale; the GUI's size follows: an open GUI asks for
    // its new size through the plug-in host's resize request (the frame's
    // resizeView, requestResize below), and one the frame refuses keeps the
    // scale it had.
    tresult setContentScaleFactor(float factor) noexcept override {
        if (!std::isfinite(factor) || factor <= 0.0f || factor > 16.0f || gui() == nullptr) return kResultFalse;
        const double before = scale_;
        scale_ = factor;
        if (gui()->set_scale(plugin(), scale_)) return kResultOk;
        scale_ = before;
        return kResultFalse;
    }
    // The plug-in asks for the editor's new size: the host's frame resizes
    // the view (and calls onSize with it, or not).
    bool requestResize(uint32_t width, uint32_t height) noexcept {
        if (frame_ == nullptr || !created_ || width > 0xFFFFFF || height > 0xFFFFFF) return false;
        ViewRect r{0, 0, static_cast<int32>(width), static_cast<int32>(height)};
        return frame_->resizeView(this, &r) == kResultTrue;
    }

    // The instance's plug-in goes away before this view.
    void drop() noexcept {
        if (created_) closeGui();
        if (owner_ != nullptr) owner_->setView(nullptr);
        gone_ = true;
    }

private:
    ~EditorView() {
        if (owner_ == nullptr) return;
        if (!gone_) drop();
        owner_->release();
    }
    const clap_plugin_t* plugin() const { return gone_ ? nullptr : owner_->plugin(); }
    const clap_plugin_gui_t* gui() const { return gone_ || plugin() == nullptr ? nullptr : owner_->gui(); }
    bool supports(FIDString type) const {
        return type != nullptr && std::strcmp(type, kPlatformTypeHWND) == 0 && gui() != nullptr &&
               gui()->is_api_supported(plugin(), CLAP_WINDOW_API_WIN32, false);
    }
    bool currentSize(uint32_t& w, uint32_t& h) const { return gui() != nullptr && gui()->get_size(plugin(), &w, &h); }
    void closeGui() noexcept {
        if (gui() != nullptr) {
            gui()->hide(plugin());
            gui()->destroy(plugin());
        }
        created_ = false;
    }

    RefCount refs_;
    Instance* owner_;
    IPlugFrame* frame_ = nullptr;  // the host's, not counted (it outlives the attachment)
    double scale_ = 0.0;
    bool created_ = false;
    bool gone_ = false;
};

void dropView(EditorView* view) noexcept { view->drop(); }
bool requestViewResize(EditorView* view, uint32_t width, uint32_t height) noexcept {
    return view->requestResize(width, height);
}

// The editor, where the plug-in has a GUI this platform's hosts can embed;
// none while another view of this instance is open.
IPlugView* Controller::createView(FIDString name) noexcept {
    if (name == nullptr || std::strcmp(name, kEditorViewName) != 0) return nullptr;
    if (owner_.plugin() == nullptr || owner_.gui() == nullptr || owner_.view() != nullptr) return nullptr;
    if (!owner_.gui()->is_api_supported(owner_.plugin(), CLAP_WINDOW_API_WIN32, false)) return nullptr;
    return new (std::nothrow) EditorView(owner_);
}

} // namespace orvanta::vst3
