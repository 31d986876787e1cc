#pragma once
// The component (audio processor too) over one CLAP plug-in, and the
// controller face through which the controller class serves it.
#include "plugin/clap/clap_abi.h"
#include "plugin/gui/clap_gui_abi.h"
#include "plugin/vst3/vst3_abi.h"
#include "plugin/vst3/vst3_handler_calls.h"
#include "plugin/vst3/vst3_midi_params.h"
#include "plugin/vst3/vst3_objects.h"
#include "plugin/vst3/vst3_support.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace orvanta::vst3 {

inline constexpr std::size_t kMaxEventsPerBlock = 8192;
inline constexpr int32 kEventBusChannels = 16;

union ClapEvent {
    clap_event_header_t header;
    clap_event_note_t note;
    clap_event_note_expression_t expression;
    clap_event_param_value_t param;
    clap_event_midi_t midi;
};

// The host's stream as the CLAP streams the state extension reads and writes.
struct ClapInStream {
    clap_istream_t stream;
    IBStream* source;
};
struct ClapOutStream {
    clap_ostream_t stream;
    IBStream* target;
};
int64_t readFromHost(const clap_istream_t* s, void* buffer, uint64_t size) noexcept;
int64_t writeToHost(const clap_ostream_t* s, const void* buffer, uint64_t size) noexcept;

// How often the main thread looks for edits, changes and requests to pass
// on, in milliseconds: a timer of ours on Windows, the host's run loop where
// it offers one (Linux).
inline constexpr unsigned kServiceIntervalMs = 20;

class Instance;
class EditorView;
void dropView(EditorView* view) noexcept;
// The plug-in's request for its editor's new size, passed to the host's frame.
bool requestViewResize(EditorView* view, uint32_t width, uint32_t height) noexcept;

// What the controller class serves for the component it is linked to.
class Controller final : public IEditController, public IMidiMapping {
public:
    explicit Controller(Instance& owner) : owner_(owner) {}
    tresult queryInterface(const TUID iid, void** obj) noexcept override;
    uint32 addRef() noexcept override;
    uint32 release() noexcept override;
    tresult initialize(FUnknown* context) noexcept override;
    tresult terminate() noexcept override;
    // Everything the host needs lives in the component's state.
    tresult setComponentState(IBStream*) noexcept override { return kResultOk; }
    tresult setState(IBStream*) noexcept override { return kResultOk; }
    tresult getState(IBStream*) noexcept override { return kResultOk; }
    int32 getParameterCount() noexcept override;
    tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) noexcept override;
    tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) noexcept override;
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) noexcept override;
    ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) noexcept override;
    ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) noexcept override;
    ParamValue getParamNormalized(ParamID id) noexcept override;
    tresult setParamNormalized(ParamID id, ParamValue value) noexcept override;
    tresult setComponentHandler(IComponentHandler* handler) noexcept override;
    IPlugView* createView(FIDString name) noexcept override;
    tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber ctrl,
                                        ParamID& id) noexcept override;

private:
    Instance& owner_;
};
// Every live component of this module, so that an address a message carries
// is only ever used when it names one of them.
extern std::mutex gInstancesLock;
extern std::vector<const Instance*> gInstances;

class Instance final : public IComponent, public IAudioProcessor, public IConnectionPoint {
public:
    Instance() : controller_(*this) {
        {
            const std::lock_guard<std::mutex> lock(gInstancesLock);
            gInstances.push_back(this);
        }
        host_.clap_version = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};
        host_.host_data = this;
        host_.name = "VST3 host";
        host_.vendor = "";
        host_.url = "";
        host_.version = "";
        host_.get_extension = &Instance::hostExtension;
        // A restart the plug-in asks for is the host's reload of the
        // component; its main-thread callback comes with the next service.
        host_.request_restart = [](const clap_host_t* h) noexcept {
            static_cast<Instance*>(h->host_data)->restartWanted_.fetch_or(kReloadComponent);
        };
        host_.request_process = [](const clap_host_t*) noexcept {};
        host_.request_callback = [](const clap_host_t* h) noexcept {
            static_cast<Instance*>(h->host_data)->callbackWanted_.store(true);
        };
        inList_.ctx = this;
        inList_.size = [](const clap_input_events_t* l) noexcept {
            return static_cast<uint32_t>(static_cast<const Instance*>(l->ctx)->eventCount_);
        };
        inList_.get = [](const clap_input_events_t* l, uint32_t i) noexcept -> const clap_event_header_t* {
            const auto* self = static_cast<const Instance*>(l->ctx);
            if (i >= self->eventCount_) return nullptr;
            return &self->events_[self->order_[i]].header;
        };
        outList_.ctx = this;
        outList_.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) noexcept {
            return static_cast<Instance*>(l->ctx)->pushOutput(e);
        };
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // --- FUnknown ---
    tresult queryInterface(const TUID iid, void** obj) noexcept override {
        return answerQuery(
            *this, iid, obj,
            {{{kFUnknownIid, kPluginBaseIid, kComponentIid, kComponentLinkIid}, static_cast<IComponent*>(this)},
             {{kAudioProcessorIid}, static_cast<IAudioProcessor*>(this)},
             {{kConnectionPointIid}, static_cast<IConnectionPoint*>(this)}});
    }
    uint32 addRef() noexcept override { return refs_.add(); }
    uint32 release() noexcept override { return refs_.release([this] { delete this; }); }

    // --- IPluginBase ---
    tresult initialize(FUnknown* context) noexcept override {
        if (initCount_++ > 0) return kResultOk;
        if (context != nullptr) {
            void* app = nullptr;
            if (context->queryInterface(kHostApplicationIid.bytes, &app) == kResultOk && app != nullptr)
                setHostApp(static_cast<IHostApplication*>(app), false);
#if !defined(_WIN32)
            void* loop = nullptr;
            if (context->queryInterface(kRunLoopIid.bytes, &loop) == kResultOk && loop != nullptr)
                runLoop_ = static_cast<IRunLoop*>(loop);
#endif
        }
        mainThread_ = std::this_thread::get_id();
        try {
            if (!createPlugin()) {
                destroyPlugin();
                initCount_ = 0;
                return kInternalError;
            }
        } catch (...) {
            destroyPlugin();
            initCount_ = 0;
            return kOutOfMemory;
        }
        startService();
        return kResultOk;
    }
    tresult terminate() noexcept override {
        if (initCount_ == 0) return kResultFalse;
        if (--initCount_ == 0) {
            stopService();
            destroyPlugin();
            setHostApp(nullptr, true);
        }
        return kResultOk;
    }

    // --- IComponent ---
    tresult getControllerClassId(TUID cid) noexcept override {
        if (cid == nullptr) return kInvalidArgument;
        const Uid* id = classIdOrNull(true);
        if (id == nullptr) return kOutOfMemory;
        std::memcpy(cid, id->bytes, 16);
        return kResultTrue;
    }
    tresult setIoMode(IoMode) noexcept override { return kResultOk; }
    int32 getBusCount(MediaType type, BusDirection dir) noexcept override {
        if (plugin_ == nullptr) return 0;
        const bool input = dir == kInput;
        if (type == kAudio && audioPorts_ != nullptr) return static_cast<int32>(audioPorts_->count(plugin_, input));
        if (type == kEvent && notePorts_ != nullptr) return static_cast<int32>(notePorts_->count(plugin_, input));
        return 0;
    }
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) noexcept override {
        if (plugin_ == nullptr || index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
        const bool input = dir == kInput;
        bus = BusInfo{};
        bus.mediaType = type;
        bus.direction = dir;
        bus.busType = index == 0 ? kMain : kAux;
        bus.flags = kDefaultActive;
        if (type == kAudio) {
            clap_audio_port_info_t info{};
            if (!audioPorts_->get(plugin_, static_cast<uint32_t>(index), input, &info)) return kResultFalse;
            bus.channelCount = static_cast<int32>(info.channel_count);
            copyUtf8ToUtf16(info.name, bus.name, 128);
        } else {
            clap_note_port_info_t info{};
            if (!notePorts_->get(plugin_, static_cast<uint32_t>(index), input, &info)) return kResultFalse;
            bus.channelCount = kEventBusChannels;
            copyUtf8ToUtf16(info.name, bus.name, 128);
        }
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) noexcept override { return kNotImplemented; }
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool) noexcept override {
        return index >= 0 && index < getBusCount(type, dir) ? kResultOk : kInvalidArgument;
    }
    tresult setActive(TBool state) noexcept override {
        if (plugin_ == nullptr) return kNotInitialized;
        if (state != 0 && !active_) {
            if (!plugin_->activate(plugin_, sampleRate_, 1, maxFrames_)) return kResultFalse;
            active_ = true;
        } else if (state == 0 && active_) {
            plugin_->deactivate(plugin_);
            active_ = false;
        }
        mainThreadEntry();
        return kResultOk;
    }
    // The host's project state is the plug-in's CLAP state, byte for byte.
    // Without a state extension in the plug-in there is nothing to keep.
    tresult setState(IBStream* stream) noexcept override {
        if (plugin_ == nullptr) return kNotInitialized;
        if (stream == nullptr) return kInvalidArgument;
        if (state_ == nullptr) return kResultFalse;
        mainThreadEntry();
        ClapInStream in{{nullptr, &readFromHost}, stream};
        return state_->load(plugin_, &in.stream) ? kResultOk : kResultFalse;
    }
    tresult getState(IBStream* stream) noexcept override {
        if (plugin_ == nullptr) return kNotInitialized;
        if (stream == nullptr) return kInvalidArgument;
        if (state_ == nullptr) return kResultFalse;
        mainThreadEntry();
        ClapOutStream out{{nullptr, &writeToHost}, stream};
        return state_->save(plugin_, &out.stream) ? kResultOk : kResultFalse;
    }

    // --- IAudioProcessor ---
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) noexcept override {
        (void)inputs;
        const bool stereoOut = numIns == 0 && numOuts == 1 && outputs != nullptr && outputs[0] == kStereo;
        return stereoOut ? kResultTrue : kResultFalse;
    }
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) noexcept override {
        if (dir != kOutput || index != 0) return kInvalidArgument;
        arr = kStereo;
        return kResultOk;
    }
    tresult canProcessSampleSize(int32 size) noexcept override { return size == kSample32 ? kResultTrue : kResultFalse; }
    uint32 getLatencySamples() noexcept override {
        return plugin_ != nullptr && latency_ != nullptr ? latency_->get(plugin_) : 0;
    }
    tresult setupProcessing(ProcessSetup& setup) noexcept override {
        if (setup.symbolicSampleSize != kSample32) return kResultFalse;
        if (!std::isfinite(setup.sampleRate) || setup.sampleRate <= 0.0 || setup.maxSamplesPerBlock <= 0)
            return kInvalidArgument;
        sampleRate_ = setup.sampleRate;
        maxFrames_ = static_cast<uint32_t>(setup.maxSamplesPerBlock);
        return kResultOk;
    }
    tresult setProcessing(TBool state) noexcept override {
        if (plugin_ == nullptr || !active_) return kNotInitialized;
        if (state != 0 && !processing_) {
            processing_ = plugin_->start_processing(plugin_);
            return processing_ ? kResultOk : kResultFalse;
        }
        if (state == 0 && processing_) {
            plugin_->stop_processing(plugin_);
            processing_ = false;
        }
        return kResultOk;
    }
    tresult process(ProcessData& data) noexcept override;
    uint32 getTailSamples() noexcept override { return plugin_ != nullptr && tail_ != nullptr ? tail_->get(plugin_) : 0; }

    // --- IConnectionPoint ---
    // The controller learns which component it serves: directly when the
    // host connected the two objects themselves, else by a message.
    tresult connect(IConnectionPoint* other) noexcept override;
    tresult disconnect(IConnectionPoint* other) noexcept override {
        if (other == nullptr || other != peer_) return kResultFalse;
        peer_->release();
        peer_ = nullptr;
        return kResultOk;
    }
    tresult notify(IMessage* message) noexcept override { return message != nullptr ? kResultOk : kInvalidArgument; }

    Controller& controllerFace() { return controller_; }
    // Whether `address` is a live component of this module; the found one
    // is kept alive for the caller with a reference of its own.
    static Instance* acquireLive(const void* address) noexcept {
        const std::lock_guard<std::mutex> lock(gInstancesLock);
        for (const Instance* i : gInstances) {
            if (static_cast<const void*>(i) != address) continue;
            auto* found = const_cast<Instance*>(i);
            return found->refs_.addIfHeld() ? found : nullptr;
        }
        return nullptr;
    }

    // --- what the controller face reaches ---
    struct Param {
        ParamID vstId;
        clap_id clapId;
        double min, max;
        bool stepped;
    };
    const Param* paramById(ParamID id) const {
        const auto it = std::lower_bound(byId_.begin(), byId_.end(), id,
                                         [](const Param& p, ParamID v) { return p.vstId < v; });
        return it != byId_.end() && it->vstId == id ? &*it : nullptr;
    }
    const clap_plugin_t* plugin() const { return plugin_; }
    const clap_plugin_params_t* params() const { return params_; }
    uint32_t paramCount() const { return static_cast<uint32_t>(byIndex_.size()); }
    const Param& paramAt(uint32_t index) const { return byId_[byIndex_[index]]; }
    bool active() const { return active_; }
    const clap_plugin_gui_t* gui() const { return gui_; }
    EditorView* view() const { return view_; }
    void setView(EditorView* view) { view_ = view; }
    double midiValue(uint32_t index) const { return midiValues_[index].load(std::memory_order_relaxed); }
    void setMidiValue(uint32_t index, double v) { midiValues_[index].store(v, std::memory_order_relaxed); }
    // The host's handler; with one, the editor's edits go to it instead of
    // leaving as output parameter changes.
    void setHandler(IComponentHandler* handler) {
        if (handler != nullptr) handler->addRef();
        if (handler_ != nullptr) handler_->release();
        if (handler2_ != nullptr) handler2_->release();
        handler_ = handler;
        // The project's changed mark, where the handler offers it.
        void* second = nullptr;
        handler2_ = handler != nullptr && handler->queryInterface(kComponentHandler2Iid.bytes, &second) == kResultOk
                        ? static_cast<IComponentHandler2*>(second)
                        : nullptr;
        editsToHandler_.store(handler != nullptr, std::memory_order_release);
    }
    // Where the plug-in's flush outside process puts the editor's edits.
    const clap_output_events_t* outEvents() const { return &outList_; }
    // Main thread: passes on what the plug-in left for the host. An inactive
    // plug-in's changes are flushed here (nothing else drains them); the
    // editor's edits go to the handler in the order they were made; the
    // restart and main-thread callback the plug-in asked for follow.
    void serviceMainThread() noexcept;
    // Every main-thread call of the host passes the plug-in's waiting
    // changes on, as the service does (a host may call nothing else while
    // it does not process, and offer no run loop).
    void mainThreadEntry() noexcept {
        if (onMainThread()) serviceMainThread();
    }

private:
    friend class Controller;
    ~Instance() {
        {
            const std::lock_guard<std::mutex> lock(gInstancesLock);
            gInstances.erase(std::remove(gInstances.begin(), gInstances.end(), this), gInstances.end());
        }
        if (peer_ != nullptr) peer_->release();
        setHandler(nullptr);
        stopService();
        destroyPlugin();
        setHostApp(nullptr, true);
#if !defined(_WIN32)
        if (runLoop_ != nullptr) runLoop_->release();
        runLoop_ = nullptr;
#endif
    }

#if defined(_WIN32)
    // The host's main thread runs a timer of ours while the plug-in lives:
    // its message loop calls this for every tick.
    static void CALLBACK onServiceTimer(HWND, UINT, UINT_PTR id, DWORD) noexcept {
        Instance* found = nullptr;
        {
            const std::lock_guard<std::mutex> lock(gInstancesLock);
            for (const Instance* i : gInstances)
                if (i->timer_ == id && i->timer_ != 0) {
                    auto* live = const_cast<Instance*>(i);
                    if (live->refs_.addIfHeld()) found = live;
                    break;
                }
        }
        if (found == nullptr) return;
        found->serviceMainThread();
        found->release();
    }
    void startService() noexcept {
        if (timer_ == 0) timer_ = SetTimer(nullptr, 0, kServiceIntervalMs, &Instance::onServiceTimer);
    }
    void stopService() noexcept {
        if (timer_ != 0) KillTimer(nullptr, timer_);
        timer_ = 0;
    }
#else
    // The host's run loop, where it offers one, calls the service; its
    // other main-thread calls do too (mainThreadEntry).
    class ServiceTimer final : public ITimerHandler {
    public:
        explicit ServiceTimer(Instance& owner) : owner_(owner) {}
        tresult queryInterface(const TUID iid, void** obj) noexcept override {
            if (obj == nullptr) return kInvalidArgument;
            if (sameUid(iid, kFUnknownIid) || sameUid(iid, kTimerHandlerIid)) {
                *obj = static_cast<ITimerHandler*>(this);
                owner_.addRef();
                return kResultOk;
            }
            *obj = nullptr;
            return kNoInterface;
        }
        // Lives and dies with its instance.
        uint32 addRef() noexcept override { return owner_.addRef(); }
        uint32 release() noexcept override { return owner_.release(); }
        void onTimer() noexcept override { owner_.serviceMainThread(); }

    private:
        Instance& owner_;
    };
    void startService() noexcept {
        if (runLoop_ != nullptr && !timerRegistered_)
            timerRegistered_ = runLoop_->registerTimer(&serviceTimer_, kServiceIntervalMs) == kResultOk;
    }
    void stopService() noexcept {
        if (runLoop_ != nullptr && timerRegistered_) runLoop_->unregisterTimer(&serviceTimer_);
        timerRegistered_ = false;
    }
#endif
    bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }

    // Keeps the host's application object (already referenced unless addRef).
    void setHostApp(IHostApplication* app, bool addRef) noexcept {
        if (app != nullptr && addRef) app->addRef();
        if (hostApp_ != nullptr) hostApp_->release();
        hostApp_ = app;
    }

    static const void* hostExtension(const clap_host_t*, const char* id) noexcept;

    bool createPlugin() {
        const clap_plugin_factory_t* f = clapFactory();
        const clap_plugin_descriptor_t* d = clapDescriptor();
        if (f == nullptr || d == nullptr) return false;
        plugin_ = f->create_plugin(f, &host_, d->id);
        if (plugin_ == nullptr || !plugin_->init(plugin_)) return false;
        const auto ext = [this](const char* id) { return plugin_->get_extension(plugin_, id); };
        params_ = static_cast<const clap_plugin_params_t*>(ext(CLAP_EXT_PARAMS));
        state_ = static_cast<const clap_plugin_state_t*>(ext(CLAP_EXT_STATE));
        latency_ = static_cast<const clap_plugin_latency_t*>(ext(CLAP_EXT_LATENCY));
        tail_ = static_cast<const clap_plugin_tail_t*>(ext(CLAP_EXT_TAIL));
        audioPorts_ = static_cast<const clap_plugin_audio_ports_t*>(ext(CLAP_EXT_AUDIO_PORTS));
        notePorts_ = static_cast<const clap_plugin_note_ports_t*>(ext(CLAP_EXT_NOTE_PORTS));
        gui_ = static_cast<const clap_plugin_gui_t*>(ext(CLAP_EXT_GUI));
        midiValues_ = std::make_unique<std::atomic<double>[]>(kMidiParamCount);
        for (uint32_t i = 0; i < kMidiParamCount; ++i) midiValues_[i].store(midiParamDefault(i));
        // VST3 leaves the upper half of the id range to hosts: the CLAP id's
        // top bit is dropped, and ids that would then collide are refused.
        byId_.clear();
        const uint32_t count = params_ != nullptr ? params_->count(plugin_) : 0;
        for (uint32_t i = 0; i < count; ++i) {
            clap_param_info_t info{};
            if (!params_->get_info(plugin_, i, &info)) return false;
            byId_.push_back({info.id & 0x7FFFFFFFu, info.id, info.min_value, info.max_value,
                             (info.flags & CLAP_PARAM_IS_STEPPED) != 0});
            if (midiParamIndex(byId_.back().vstId) >= 0) return false;
        }
        std::vector<Param> sorted = byId_;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Param& a, const Param& b) { return a.vstId < b.vstId; });
        for (std::size_t i = 1; i < sorted.size(); ++i)
            if (sorted[i].vstId == sorted[i - 1].vstId) return false;
        byIndex_.resize(byId_.size());
        for (std::size_t i = 0; i < byId_.size(); ++i) {
            const auto at = std::lower_bound(sorted.begin(), sorted.end(), byId_[i].vstId,
                                             [](const Param& p, ParamID v) { return p.vstId < v; });
            byIndex_[i] = static_cast<uint32_t>(at - sorted.begin());
        }
        byId_ = std::move(sorted);
        editing_.assign(byId_.size(), 0);
        events_.resize(kMaxEventsPerBlock);
        order_.resize(kMaxEventsPerBlock);
        return true;
    }

    void destroyPlugin() noexcept {
        if (plugin_ == nullptr) return;
        if (view_ != nullptr) dropView(view_);
        if (processing_) plugin_->stop_processing(plugin_);
        if (active_) plugin_->deactivate(plugin_);
        processing_ = active_ = false;
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
        params_ = nullptr;
        state_ = nullptr;
        latency_ = nullptr;
        tail_ = nullptr;
        audioPorts_ = nullptr;
        notePorts_ = nullptr;
        gui_ = nullptr;
    }

    ClapEvent* nextEvent() { return eventCount_ < events_.size() ? &events_[eventCount_] : nullptr; }
    void commitEvent() {
        order_[eventCount_] = static_cast<uint32_t>(eventCount_);
        ++eventCount_;
    }
    void readNotes(IEventList& list, uint32_t frames);
    void readParams(IParameterChanges& changes, uint32_t frames);
    void readMidiParam(IParamValueQueue& queue, uint32_t index, uint32_t frames);
    void sortEvents();
    const clap_event_transport_t* readTransport(const ProcessContext* ctx);
    bool pushOutput(const clap_event_header_t* e);

    RefCount refs_;
    Controller controller_;
    clap_host_t host_{};
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    const clap_plugin_latency_t* latency_ = nullptr;
    const clap_plugin_tail_t* tail_ = nullptr;
    const clap_plugin_audio_ports_t* audioPorts_ = nullptr;
    const clap_plugin_note_ports_t* notePorts_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    EditorView* view_ = nullptr;  // the one open editor view, not owned
    std::unique_ptr<std::atomic<double>[]> midiValues_;
    IComponentHandler* handler_ = nullptr;
    IComponentHandler2* handler2_ = nullptr;  // the handler's second face, when it has one
    // The plug-in marked its state changed off the main thread: the next
    // service tells the handler.
    std::atomic<bool> dirtyWanted_{false};
    IHostApplication* hostApp_ = nullptr;  // referenced; makes the messages to the controller
    IConnectionPoint* peer_ = nullptr;     // referenced; the controller or the host's proxy of it
    int initCount_ = 0;
    double sampleRate_ = 48000.0;
    uint32_t maxFrames_ = 1024;
    bool active_ = false;
    bool processing_ = false;
    std::vector<Param> byId_;         // sorted by VST3 id
    std::vector<uint32_t> byIndex_;   // CLAP parameter index -> position in byId_
    // One block's CLAP input events, sized once at initialize.
    std::vector<ClapEvent> events_;
    std::vector<uint32_t> order_;
    std::size_t eventCount_ = 0;
    clap_input_events_t inList_{};
    clap_output_events_t outList_{};
    clap_event_transport_t transport_{};
    IParameterChanges* outChanges_ = nullptr;
    IEventList* outEvents_ = nullptr;  // the block's output events (the plug-in's MIDI out)
    int64_t steadyTime_ = 0;
    // Positions in byId_ whose editor gesture is open: the host's echo of
    // the values it was handed does not override the editor meanwhile.
    std::vector<uint8_t> editing_;
    HandlerCalls calls_;
    std::atomic<bool> editsToHandler_{false};
    std::atomic<int32> restartWanted_{0};
    std::atomic<bool> callbackWanted_{false};
    bool servicing_ = false;
    std::thread::id mainThread_;
#if defined(_WIN32)
    UINT_PTR timer_ = 0;
#else
    IRunLoop* runLoop_ = nullptr;  // referenced
    ServiceTimer serviceTimer_{*this};
    bool timerRegistered_ = false;
#endif
};

} // namespace orvanta::vst3
