// The component's links to its controller and to the main thread: how it
// makes itself known, what its CLAP host record offers the plug-in, and the
// main-thread service that hands the editor's edits to the host.
#include "plugin/vst3/vst3_instance.h"

#include "plugin/vst3/vst3_linked_controller.h"

#include <cstring>

namespace orvanta::vst3 {

std::mutex gInstancesLock;
std::vector<const Instance*> gInstances;

int64_t readFromHost(const clap_istream_t* s, void* buffer, uint64_t size) noexcept {
    auto* self = reinterpret_cast<const ClapInStream*>(s);
    int32 got = 0;
    const auto want = static_cast<int32>(std::min<uint64_t>(size, 0x7FFFFFFF));
    if (self->source->read(buffer, want, &got) != kResultOk || got < 0) return -1;
    return got;
}

int64_t writeToHost(const clap_ostream_t* s, const void* buffer, uint64_t size) noexcept {
    auto* self = reinterpret_cast<const ClapOutStream*>(s);
    int32 put = 0;
    const auto want = static_cast<int32>(std::min<uint64_t>(size, 0x7FFFFFFF));
    if (self->target->write(const_cast<void*>(buffer), want, &put) != kResultOk || put <= 0) return -1;
    return put;
}

tresult Instance::connect(IConnectionPoint* other) noexcept {
    if (other == nullptr) return kInvalidArgument;
    if (peer_ != nullptr) return kResultFalse;
    other->addRef();
    peer_ = other;
    void* controller = nullptr;
    if (other->queryInterface(kControllerLinkIid.bytes, &controller) == kResultOk && controller != nullptr) {
        auto* linked = static_cast<LinkedController*>(static_cast<IEditController*>(controller));
        addRef();
        linked->link(this);
        linked->release();
        return kResultOk;
    }
    // A proxy of the host's: tell the controller through a message.
    if (hostApp_ == nullptr) return kResultOk;
    TUID cid{};
    TUID iid{};
    std::memcpy(cid, kMessageIid.bytes, 16);
    std::memcpy(iid, kMessageIid.bytes, 16);
    void* made = nullptr;
    if (hostApp_->createInstance(cid, iid, &made) != kResultOk || made == nullptr) return kResultOk;
    auto* message = static_cast<IMessage*>(made);
    message->setMessageID(kLinkMessageId);
    if (IAttributeList* attributes = message->getAttributes(); attributes != nullptr) {
        const auto address = reinterpret_cast<std::uintptr_t>(this);
        if (attributes->setBinary(kLinkAttribute, &address, sizeof address) == kResultOk) other->notify(message);
    }
    message->release();
    return kResultOk;
}

// The host record's extensions: parameter rescans become the VST3 restart
// that makes hosts re-read values, texts or the whole list; a flush request
// hands the editor's edits to the handler at once when it comes on the main
// thread (else the next service does); the editor's resize request goes to
// the open view's frame.
const void* Instance::hostExtension(const clap_host_t*, const char* id) noexcept {
    static const clap_host_gui_t kHostGui = {
        [](const clap_host_t*) noexcept {},
        [](const clap_host_t* h, uint32_t width, uint32_t height) noexcept {
            auto* self = static_cast<Instance*>(h->host_data);
            return self->onMainThread() && self->view_ != nullptr && requestViewResize(self->view_, width, height);
        },
        [](const clap_host_t*) noexcept { return false; },
        [](const clap_host_t*) noexcept { return false; },
        [](const clap_host_t*, bool) noexcept {},
    };
    static const clap_host_params_t kHostParams = {
        [](const clap_host_t* h, clap_param_rescan_flags flags) noexcept {
            auto* self = static_cast<Instance*>(h->host_data);
            int32 restart = 0;
            if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0) restart |= kParamValuesChanged;
            if ((flags & (CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_INFO)) != 0) restart |= kParamTitlesChanged;
            if ((flags & CLAP_PARAM_RESCAN_ALL) != 0) restart |= kReloadComponent;
            if (restart == 0 || self->handler_ == nullptr) return;
            if (self->onMainThread())
                self->handler_->restartComponent(restart);
            else
                self->restartWanted_.fetch_or(restart);
        },
        [](const clap_host_t*, clap_id, clap_param_clear_flags) noexcept {},
        [](const clap_host_t* h) noexcept {
            auto* self = static_cast<Instance*>(h->host_data);
            if (self->onMainThread()) self->serviceMainThread();
        },
    };
    // The plug-in's state changed where the host cannot see it: the
    // handler's changed mark, where it has one.
    static const clap_host_state_t kHostState = {
        [](const clap_host_t* h) noexcept {
            auto* self = static_cast<Instance*>(h->host_data);
            if (self->onMainThread() && self->handler2_ != nullptr)
                self->handler2_->setDirty(1);
            else
                self->dirtyWanted_.store(true);
        },
    };
    if (id != nullptr && std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kHostParams;
    if (id != nullptr && std::strcmp(id, CLAP_EXT_STATE) == 0) return &kHostState;
    if (id != nullptr && std::strcmp(id, CLAP_EXT_GUI) == 0) return &kHostGui;
    return nullptr;
}

void Instance::serviceMainThread() noexcept {
    if (plugin_ == nullptr || servicing_) return;
    // The handler may let go of this instance while it is being called.
    addRef();
    servicing_ = true;
    if (!active_ && params_ != nullptr) {
        const clap_input_events_t none{nullptr, [](const clap_input_events_t*) noexcept -> uint32_t { return 0; },
                                       [](const clap_input_events_t*, uint32_t) noexcept
                                       -> const clap_event_header_t* { return nullptr; }};
        params_->flush(plugin_, &none, &outList_);
    }
    HandlerCall call;
    while (calls_.pop(call)) {
        if (handler_ == nullptr) continue;
        switch (call.kind) {
        case HandlerCall::kBegin: handler_->beginEdit(call.id); break;
        case HandlerCall::kPerform: handler_->performEdit(call.id, call.value); break;
        case HandlerCall::kEnd: handler_->endEdit(call.id); break;
        }
    }
    if (const int32 restart = restartWanted_.exchange(0); restart != 0 && handler_ != nullptr)
        handler_->restartComponent(restart);
    if (handler2_ != nullptr && dirtyWanted_.exchange(false)) handler2_->setDirty(1);
    if (callbackWanted_.exchange(false) && plugin_ != nullptr) plugin_->on_main_thread(plugin_);
    servicing_ = false;
    release();
}

} // namespace orvanta::vst3
