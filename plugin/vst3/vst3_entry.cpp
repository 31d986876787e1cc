// The plug-in as VST3 hosts see it: a factory with two classes, the
// component (audio processor too) and its edit controller. The component holds
// one CLAP plug-in made through `clap_entry` (the same factory CLAP hosts use)
// and drives it only through its CLAP interface: buses from the audio and
// note ports, notes and parameter points become time-sorted CLAP events, the
// process context becomes the transport, parameters keep their CLAP ranges and
// texts, and latency and tail are the CLAP ones. The controller serves the
// parameters, their texts and the editor view of the component it is
// connected to: the host connects the two (directly or through its own
// proxies) and the component makes itself known to the controller. Edits made
// in the plug-in's own editor reach the host as the component handler's
// begin, perform and end edit calls, on the main thread; sound changes the
// host did not make (the start sound, loads and undo in the plug-in's own
// browser, state loads) make it re-read the values. No exception crosses into
// the host: every host-facing function is noexcept.
#include "plugin/clap/clap_abi.h"
#include "plugin/gui/clap_gui_abi.h"
#include "plugin/vst3/vst3_abi.h"
#include "plugin/vst3/vst3_support.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

extern "C" const clap_plugin_entry_t clap_entry;

namespace orvanta::vst3 {
namespace {

constexpr char kSdkVersion[] = "VST 3.7.9";
constexpr std::size_t kMaxEventsPerBlock = 8192;
constexpr std::int16_t kNoteExpressionPressure = 6;  // CLAP's pressure expression id
constexpr int32 kEventBusChannels = 16;

const clap_plugin_factory_t* clapFactory() {
    return static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
}

const clap_plugin_descriptor_t* clapDescriptor() {
    const clap_plugin_factory_t* f = clapFactory();
    if (f == nullptr || f->get_plugin_count(f) == 0) return nullptr;
    return f->get_plugin_descriptor(f, 0);
}

const Uid& classId() {
    static const Uid id = [] {
        const clap_plugin_descriptor_t* d = clapDescriptor();
        return classIdForClapId(d != nullptr ? d->id : "");
    }();
    return id;
}

// The controller's class id: the same derivation from the CLAP id with a
// suffix, so it too stays the same across builds and platforms.
const Uid& controllerClassId() {
    static const Uid id = [] {
        const clap_plugin_descriptor_t* d = clapDescriptor();
        return classIdForClapId(std::string(d != nullptr ? d->id : "") + "#controller");
    }();
    return id;
}

// A class id for the host's noexcept calls: null when working it out ran out
// of memory (the next call tries again).
const Uid* classIdOrNull(bool controller) noexcept {
    try {
        return controller ? &controllerClassId() : &classId();
    } catch (...) {
        return nullptr;
    }
}

// Interface ids only this module answers to: with them a component and a
// controller the host connects directly recognise each other.
constexpr Uid kComponentLinkIid = makeUid(0x6F72766E, 0x7461436F, 0x6D706F6E, 0x656E7431);
constexpr Uid kControllerLinkIid = makeUid(0x6F72766E, 0x74614374, 0x726C4C69, 0x6E6B3031);
// Through a host's proxies the component sends this message instead; its
// attribute carries the component's address, which the controller accepts
// only when it names a live component of this module.
constexpr char kLinkMessageId[] = "orvanta.component";
constexpr char kLinkAttribute[] = "address";

void copyText(char* out, std::size_t capacity, const char* text) {
    std::memset(out, 0, capacity);
    if (text != nullptr) std::strncpy(out, text, capacity - 1);
}

// The references to one of the module's objects: its creator holds the first,
// and the release that ends the last one runs `last` (which deletes it).
class RefCount {
public:
    uint32 add() noexcept { return n_.fetch_add(1) + 1; }
    template <class Last>
    uint32 release(Last&& last) noexcept {
        const uint32 left = n_.fetch_sub(1) - 1;
        if (left == 0) last();
        return left;
    }
    // One more only while somebody still holds one: an object whose last
    // reference is being released is never revived.
    bool addIfHeld() noexcept {
        uint32 n = n_.load();
        while (n > 0 && !n_.compare_exchange_weak(n, n + 1)) {
        }
        return n > 0;
    }

private:
    std::atomic<uint32> n_{1};
};

// One face of an object for queryInterface: the interface ids it answers to
// and the pointer handed out for them.
struct Face {
    std::initializer_list<Uid> iids;
    void* face;
};

// queryInterface over an object's faces: the first face naming `iid` is
// handed out with one more reference; otherwise null and kNoInterface.
template <class Object>
tresult answerQuery(Object& object, const TUID iid, void** obj, std::initializer_list<Face> faces) noexcept {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    for (const Face& f : faces)
        for (const Uid& id : f.iids)
            if (sameUid(iid, id)) {
                *obj = f.face;
                object.addRef();
                return kResultOk;
            }
    return kNoInterface;
}

// A beat or second position as CLAP's 31-bit fixed point; what does not fit
// (or is not a number) is 0.
std::int64_t toFixed(double v) {
    const double scaled = v * static_cast<double>(CLAP_BEATTIME_FACTOR);
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9.0e18) return 0;
    return static_cast<std::int64_t>(std::llround(scaled));
}

union ClapEvent {
    clap_event_header_t header;
    clap_event_note_t note;
    clap_event_note_expression_t expression;
    clap_event_param_value_t param;
    clap_event_midi_t midi;
};

// Host MIDI controllers reach VST3 plug-ins only as parameters: per channel
// one hidden parameter for each CC, channel pressure and pitch bend, in a
// block of ids far above the plug-in's own. Their changes go to the plug-in
// as the MIDI messages a CLAP host would send.
constexpr ParamID kMidiParamBase = 0x7F000000u;
constexpr uint32_t kMidiChannels = 16;
constexpr uint32_t kMidiParamCount = kMidiChannels * static_cast<uint32_t>(kCountCtrlNumber);

int32_t midiParamIndex(ParamID id) {
    return id >= kMidiParamBase && id - kMidiParamBase < kMidiParamCount ? static_cast<int32_t>(id - kMidiParamBase)
                                                                          : -1;
}
int32 midiParamSteps(uint32_t index) {
    return index % static_cast<uint32_t>(kCountCtrlNumber) == static_cast<uint32_t>(kCtrlPitchBend) ? 16383 : 127;
}
double midiParamDefault(uint32_t index) {
    return index % static_cast<uint32_t>(kCountCtrlNumber) == static_cast<uint32_t>(kCtrlPitchBend) ? 0.5 : 0.0;
}
// The MIDI 1.0 message for a hidden parameter at a normalized value.
void midiMessageFor(uint32_t index, double normalized, uint8_t data[3]) {
    const auto channel = static_cast<uint8_t>(index / static_cast<uint32_t>(kCountCtrlNumber));
    const auto ctrl = static_cast<uint32_t>(index % static_cast<uint32_t>(kCountCtrlNumber));
    const auto v = static_cast<uint32_t>(normalizedToStep(normalized, midiParamSteps(index)));
    if (ctrl == static_cast<uint32_t>(kCtrlPitchBend)) {
        data[0] = static_cast<uint8_t>(0xE0 | channel);
        data[1] = static_cast<uint8_t>(v & 0x7F);
        data[2] = static_cast<uint8_t>(v >> 7);
    } else if (ctrl == static_cast<uint32_t>(kCtrlAfterTouch)) {
        data[0] = static_cast<uint8_t>(0xD0 | channel);
        data[1] = static_cast<uint8_t>(v);
        data[2] = 0;
    } else {
        data[0] = static_cast<uint8_t>(0xB0 | channel);
        data[1] = static_cast<uint8_t>(ctrl);
        data[2] = static_cast<uint8_t>(v);
    }
}

// The host's stream as the CLAP streams the state extension reads and writes.
struct ClapInStream {
    clap_istream_t stream;
    IBStream* source;
};
struct ClapOutStream {
    clap_ostream_t stream;
    IBStream* target;
};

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

// One call the component handler is to receive.
struct HandlerCall {
    enum Kind : uint8_t { kBegin, kPerform, kEnd };
    Kind kind = kPerform;
    ParamID id = 0;
    ParamValue value = 0.0;
};

// The editor's edits on their way to the component handler: put in by the
// thread that drains the plug-in's changes (the audio thread while the
// component is active, else the main thread), taken out on the main thread.
// One producer and one consumer at a time; nothing allocates, locks or waits.
// What does not fit is dropped.
class HandlerCalls {
public:
    static constexpr uint32_t kSize = 4096;
    bool push(const HandlerCall& call) noexcept {
        const uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) >= kSize) return false;
        cells_[tail % kSize] = call;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    bool pop(HandlerCall& call) noexcept {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        call = cells_[head % kSize];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<HandlerCall, kSize> cells_{};
    std::atomic<uint32_t> head_{0};
    std::atomic<uint32_t> tail_{0};
};

#if defined(_WIN32)
// How often the main thread looks for edits and requests to pass on (Windows,
// where the plug-in has an editor), in milliseconds.
constexpr unsigned kServiceIntervalMs = 20;
#endif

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
std::mutex gInstancesLock;
std::vector<const Instance*> gInstances;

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
        return kResultOk;
    }
    // The host's project state is the plug-in's CLAP state, byte for byte.
    // Without a state extension in the plug-in there is nothing to keep.
    tresult setState(IBStream* stream) noexcept override {
        if (plugin_ == nullptr) return kNotInitialized;
        if (stream == nullptr) return kInvalidArgument;
        if (state_ == nullptr) return kResultFalse;
        ClapInStream in{{nullptr, &readFromHost}, stream};
        return state_->load(plugin_, &in.stream) ? kResultOk : kResultFalse;
    }
    tresult getState(IBStream* stream) noexcept override {
        if (plugin_ == nullptr) return kNotInitialized;
        if (stream == nullptr) return kInvalidArgument;
        if (state_ == nullptr) return kResultFalse;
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
        handler_ = handler;
        editsToHandler_.store(handler != nullptr, std::memory_order_release);
    }
    // Where the plug-in's flush outside process puts the editor's edits.
    const clap_output_events_t* outEvents() const { return &outList_; }
    // Main thread: passes on what the plug-in left for the host. An inactive
    // plug-in's changes are flushed here (nothing else drains them); the
    // editor's edits go to the handler in the order they were made; the
    // restart and main-thread callback the plug-in asked for follow.
    void serviceMainThread() noexcept;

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
    // Without an editor nothing is made behind the host's back between its
    // own calls: no timer is needed.
    void startService() noexcept {}
    void stopService() noexcept {}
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
#endif
};

// The controller class. It serves the component it is linked to through that
// component's Controller; before the link (and after the host disconnects
// the two) it has no parameters and no view.
class LinkedController final : public IEditController, public IMidiMapping, public IConnectionPoint {
public:
    tresult queryInterface(const TUID iid, void** obj) noexcept override {
        return answerQuery(
            *this, iid, obj,
            {{{kFUnknownIid, kPluginBaseIid, kEditControllerIid, kControllerLinkIid},
              static_cast<IEditController*>(this)},
             {{kMidiMappingIid}, static_cast<IMidiMapping*>(this)},
             {{kConnectionPointIid}, static_cast<IConnectionPoint*>(this)}});
    }
    uint32 addRef() noexcept override { return refs_.add(); }
    uint32 release() noexcept override { return refs_.release([this] { delete this; }); }

    // --- IPluginBase ---
    tresult initialize(FUnknown*) noexcept override { return kResultOk; }
    tresult terminate() noexcept override {
        unlink();
        return kResultOk;
    }

    // --- IEditController ---
    // The values live in the component's plug-in: its state is all there is.
    // Hosts hand the component's state over once they have listed the
    // parameters (after connecting, and after every state load): the values
    // they list it with are to be read again then.
    tresult setComponentState(IBStream*) noexcept override {
        if (linked_ != nullptr && handler_ != nullptr && linked_->plugin() != nullptr)
            handler_->restartComponent(kParamValuesChanged);
        return kResultOk;
    }
    tresult setState(IBStream*) noexcept override { return kResultOk; }
    tresult getState(IBStream*) noexcept override { return kResultOk; }
    int32 getParameterCount() noexcept override { return linked_ != nullptr ? face().getParameterCount() : 0; }
    tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) noexcept override {
        return linked_ != nullptr ? face().getParameterInfo(paramIndex, info) : kResultFalse;
    }
    tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) noexcept override {
        return linked_ != nullptr ? face().getParamStringByValue(id, valueNormalized, string) : kResultFalse;
    }
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) noexcept override {
        return linked_ != nullptr ? face().getParamValueByString(id, string, valueNormalized) : kResultFalse;
    }
    ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) noexcept override {
        return linked_ != nullptr ? face().normalizedParamToPlain(id, valueNormalized) : valueNormalized;
    }
    ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) noexcept override {
        return linked_ != nullptr ? face().plainParamToNormalized(id, plainValue) : plainValue;
    }
    ParamValue getParamNormalized(ParamID id) noexcept override {
        return linked_ != nullptr ? face().getParamNormalized(id) : 0.0;
    }
    tresult setParamNormalized(ParamID id, ParamValue value) noexcept override {
        return linked_ != nullptr ? face().setParamNormalized(id, value) : kResultFalse;
    }
    tresult setComponentHandler(IComponentHandler* handler) noexcept override {
        if (handler != nullptr) handler->addRef();
        if (handler_ != nullptr) handler_->release();
        handler_ = handler;
        return linked_ != nullptr ? face().setComponentHandler(handler) : kResultOk;
    }
    IPlugView* createView(FIDString name) noexcept override {
        return linked_ != nullptr ? face().createView(name) : nullptr;
    }

    // --- IMidiMapping ---
    tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber ctrl,
                                        ParamID& id) noexcept override {
        return linked_ != nullptr ? face().getMidiControllerAssignment(busIndex, channel, ctrl, id) : kResultFalse;
    }

    // --- IConnectionPoint ---
    tresult connect(IConnectionPoint* other) noexcept override {
        if (other == nullptr) return kInvalidArgument;
        if (peer_ != nullptr) return kResultFalse;
        other->addRef();
        peer_ = other;
        void* component = nullptr;
        if (other->queryInterface(kComponentLinkIid.bytes, &component) == kResultOk && component != nullptr)
            link(static_cast<Instance*>(static_cast<IComponent*>(component)));
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint* other) noexcept override {
        if (other == nullptr || other != peer_) return kResultFalse;
        unlink();
        peer_->release();
        peer_ = nullptr;
        return kResultOk;
    }
    // The component's message naming itself; anything else is not ours.
    tresult notify(IMessage* message) noexcept override {
        if (message == nullptr) return kInvalidArgument;
        const char* id = message->getMessageID();
        if (id == nullptr || std::strcmp(id, kLinkMessageId) != 0) return kResultFalse;
        IAttributeList* attributes = message->getAttributes();
        const void* data = nullptr;
        uint32 size = 0;
        if (attributes == nullptr || attributes->getBinary(kLinkAttribute, data, size) != kResultOk ||
            data == nullptr || size != sizeof(std::uintptr_t))
            return kResultFalse;
        std::uintptr_t address = 0;
        std::memcpy(&address, data, sizeof address);
        Instance* instance = Instance::acquireLive(reinterpret_cast<const void*>(address));
        if (instance == nullptr) return kResultFalse;
        link(instance);
        return kResultOk;
    }

    // Serves `instance` from now on, taking over the caller's reference to it.
    void link(Instance* instance) noexcept {
        if (instance == linked_) {
            instance->release();
            return;
        }
        unlink();
        linked_ = instance;
        if (handler_ != nullptr) face().setComponentHandler(handler_);
    }

private:
    ~LinkedController() {
        unlink();
        if (peer_ != nullptr) peer_->release();
        if (handler_ != nullptr) handler_->release();
    }
    Controller& face() { return linked_->controllerFace(); }
    void unlink() noexcept {
        if (linked_ == nullptr) return;
        if (handler_ != nullptr) face().setComponentHandler(nullptr);
        linked_->release();
        linked_ = nullptr;
    }

    RefCount refs_;
    Instance* linked_ = nullptr;           // referenced
    IConnectionPoint* peer_ = nullptr;     // referenced
    IComponentHandler* handler_ = nullptr; // referenced
};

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
    if (id != nullptr && std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kHostParams;
    if (id != nullptr && std::strcmp(id, CLAP_EXT_GUI) == 0) return &kHostGui;
    return nullptr;
}

void Instance::readNotes(IEventList& list, uint32_t frames) {
    const int32 count = list.getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event e{};
        if (list.getEvent(i, e) != kResultOk) continue;
        ClapEvent* out = nextEvent();
        if (out == nullptr) return;
        const auto time = static_cast<uint32_t>(std::clamp<int64_t>(e.sampleOffset, 0, frames > 0 ? frames - 1 : 0));
        const auto port = static_cast<int16_t>(std::clamp(e.busIndex, 0, 0x7FFF));
        switch (e.type) {
        case Event::kNoteOnEvent:
        case Event::kNoteOffEvent: {
            const bool on = e.type == Event::kNoteOnEvent;
            out->note = clap_event_note_t{};
            out->note.header = {sizeof(clap_event_note_t), time, CLAP_CORE_EVENT_SPACE_ID,
                                static_cast<uint16_t>(on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), 0};
            out->note.note_id = on ? e.noteOn.noteId : e.noteOff.noteId;
            out->note.port_index = port;
            out->note.channel = on ? e.noteOn.channel : e.noteOff.channel;
            out->note.key = on ? e.noteOn.pitch : e.noteOff.pitch;
            const float velocity = on ? e.noteOn.velocity : e.noteOff.velocity;
            out->note.velocity = std::isfinite(velocity) ? std::clamp(static_cast<double>(velocity), 0.0, 1.0) : 0.0;
            commitEvent();
            break;
        }
        case Event::kPolyPressureEvent: {
            out->expression = clap_event_note_expression_t{};
            out->expression.header = {sizeof(clap_event_note_expression_t), time, CLAP_CORE_EVENT_SPACE_ID,
                                      CLAP_EVENT_NOTE_EXPRESSION, 0};
            out->expression.expression_id = kNoteExpressionPressure;
            out->expression.note_id = e.polyPressure.noteId;
            out->expression.port_index = port;
            out->expression.channel = e.polyPressure.channel;
            out->expression.key = e.polyPressure.pitch;
            const float p = e.polyPressure.pressure;
            out->expression.value = std::isfinite(p) ? std::clamp(static_cast<double>(p), 0.0, 1.0) : 0.0;
            commitEvent();
            break;
        }
        default: break;
        }
    }
}

void Instance::readParams(IParameterChanges& changes, uint32_t frames) {
    const int32 count = changes.getParameterCount();
    for (int32 q = 0; q < count; ++q) {
        IParamValueQueue* queue = changes.getParameterData(q);
        if (queue == nullptr) continue;
        const ParamID id = queue->getParameterId();
        if (const int32_t midi = midiParamIndex(id); midi >= 0) {
            readMidiParam(*queue, static_cast<uint32_t>(midi), frames);
            continue;
        }
        const Param* p = paramById(id);
        if (p == nullptr || editing_[static_cast<std::size_t>(p - byId_.data())] != 0) continue;
        const int32 points = queue->getPointCount();
        for (int32 i = 0; i < points; ++i) {
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue->getPoint(i, offset, value) != kResultOk || !std::isfinite(value)) continue;
            ClapEvent* out = nextEvent();
            if (out == nullptr) return;
            out->param = clap_event_param_value_t{};
            out->param.header = {sizeof(clap_event_param_value_t),
                                 static_cast<uint32_t>(std::clamp<int64_t>(offset, 0, frames > 0 ? frames - 1 : 0)),
                                 CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            out->param.param_id = p->clapId;
            out->param.note_id = -1;
            out->param.port_index = -1;
            out->param.channel = -1;
            out->param.key = -1;
            out->param.value = normalizedToPlain(value, p->min, p->max, p->stepped);
            commitEvent();
        }
    }
}

void Instance::readMidiParam(IParamValueQueue& queue, uint32_t index, uint32_t frames) {
    const int32 points = queue.getPointCount();
    for (int32 i = 0; i < points; ++i) {
        int32 offset = 0;
        ParamValue value = 0.0;
        if (queue.getPoint(i, offset, value) != kResultOk || !std::isfinite(value)) continue;
        ClapEvent* out = nextEvent();
        if (out == nullptr) return;
        out->midi = clap_event_midi_t{};
        out->midi.header = {sizeof(clap_event_midi_t),
                            static_cast<uint32_t>(std::clamp<int64_t>(offset, 0, frames > 0 ? frames - 1 : 0)),
                            CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
        out->midi.port_index = 0;
        midiMessageFor(index, value, out->midi.data);
        setMidiValue(index, std::clamp(value, 0.0, 1.0));
        commitEvent();
    }
}

// Stable by time: notes keep their order, and points of one parameter too.
void Instance::sortEvents() {
    for (std::size_t i = 1; i < eventCount_; ++i) {
        const uint32_t moving = order_[i];
        const uint32_t t = events_[moving].header.time;
        std::size_t j = i;
        while (j > 0 && events_[order_[j - 1]].header.time > t) {
            order_[j] = order_[j - 1];
            --j;
        }
        order_[j] = moving;
    }
}

const clap_event_transport_t* Instance::readTransport(const ProcessContext* ctx) {
    if (ctx == nullptr) return nullptr;
    clap_event_transport_t& t = transport_;
    t = clap_event_transport_t{};
    t.header = {sizeof(clap_event_transport_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    const uint32 s = ctx->state;
    if ((s & ProcessContext::kTempoValid) != 0 && std::isfinite(ctx->tempo) && ctx->tempo > 0.0) {
        t.flags |= CLAP_TRANSPORT_HAS_TEMPO;
        t.tempo = ctx->tempo;
    }
    if ((s & ProcessContext::kProjectTimeMusicValid) != 0) {
        t.flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
        t.song_pos_beats = toFixed(ctx->projectTimeMusic);
        if ((s & ProcessContext::kBarPositionValid) != 0) t.bar_start = toFixed(ctx->barPositionMusic);
    }
    if (sampleRate_ > 0.0) {
        t.flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
        t.song_pos_seconds = toFixed(static_cast<double>(ctx->projectTimeSamples) / sampleRate_);
    }
    if ((s & ProcessContext::kTimeSigValid) != 0 && ctx->timeSigNumerator > 0 && ctx->timeSigNumerator <= 0xFFFF &&
        ctx->timeSigDenominator > 0 && ctx->timeSigDenominator <= 0xFFFF) {
        t.flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
        t.tsig_num = static_cast<uint16_t>(ctx->timeSigNumerator);
        t.tsig_denom = static_cast<uint16_t>(ctx->timeSigDenominator);
        if ((s & ProcessContext::kBarPositionValid) != 0) {
            const double barBeats = 4.0 * ctx->timeSigNumerator / ctx->timeSigDenominator;
            const double bar = ctx->barPositionMusic / barBeats;
            if (std::isfinite(bar) && std::fabs(bar) < 1.0e9) t.bar_number = static_cast<int32_t>(std::llround(bar));
        }
    }
    if ((s & ProcessContext::kPlaying) != 0) t.flags |= CLAP_TRANSPORT_IS_PLAYING;
    if ((s & ProcessContext::kRecording) != 0) t.flags |= CLAP_TRANSPORT_IS_RECORDING;
    if ((s & ProcessContext::kCycleActive) != 0) t.flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    if ((s & ProcessContext::kCycleValid) != 0) {
        t.loop_start_beats = toFixed(ctx->cycleStartMusic);
        t.loop_end_beats = toFixed(ctx->cycleEndMusic);
    }
    return &t;
}

// What the plug-in reports of its editor's edits: with a component handler,
// gestures and values go to the main thread, which hands them to it; without
// one, values leave as output parameter points (gestures have no place there).
bool Instance::pushOutput(const clap_event_header_t* e) {
    if (e == nullptr || e->space_id != CLAP_CORE_EVENT_SPACE_ID) return true;
    const bool gesture = e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END;
    if (!gesture && e->type != CLAP_EVENT_PARAM_VALUE) return true;
    if (e->size < (gesture ? sizeof(clap_event_param_gesture_t) : sizeof(clap_event_param_value_t))) return false;
    const clap_id clapId = gesture ? reinterpret_cast<const clap_event_param_gesture_t*>(e)->param_id
                                   : reinterpret_cast<const clap_event_param_value_t*>(e)->param_id;
    const auto it = std::find_if(byId_.begin(), byId_.end(), [&](const Param& p) { return p.clapId == clapId; });
    if (it == byId_.end()) return false;
    if (gesture) editing_[static_cast<std::size_t>(it - byId_.begin())] = e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN;
    const double normalized =
        gesture ? 0.0
                : plainToNormalized(reinterpret_cast<const clap_event_param_value_t*>(e)->value, it->min, it->max,
                                    it->stepped);
    if (editsToHandler_.load(std::memory_order_acquire)) {
        const HandlerCall::Kind kind = !gesture                                     ? HandlerCall::kPerform
                                       : e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? HandlerCall::kBegin
                                                                                   : HandlerCall::kEnd;
        return calls_.push({kind, it->vstId, normalized});
    }
    if (gesture) return true;
    if (outChanges_ == nullptr) return false;
    int32 queueIndex = 0;
    IParamValueQueue* queue = outChanges_->addParameterData(it->vstId, queueIndex);
    if (queue == nullptr) return false;
    int32 pointIndex = 0;
    return queue->addPoint(static_cast<int32>(e->time), normalized, pointIndex) == kResultOk;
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
    if (callbackWanted_.exchange(false) && plugin_ != nullptr) plugin_->on_main_thread(plugin_);
    servicing_ = false;
    release();
}

tresult Instance::process(ProcessData& data) noexcept {
    if (plugin_ == nullptr || !active_) return kNotInitialized;
    if (data.symbolicSampleSize != kSample32 || data.numSamples < 0) return kInvalidArgument;
    const auto frames = static_cast<uint32_t>(data.numSamples);
    eventCount_ = 0;
    if (data.inputEvents != nullptr) readNotes(*data.inputEvents, frames);
    if (data.inputParameterChanges != nullptr) readParams(*data.inputParameterChanges, frames);
    sortEvents();

    clap_audio_buffer_t out{};
    uint32_t outputs = 0;
    if (data.numOutputs > 0 && data.outputs != nullptr && data.outputs[0].channelBuffers32 != nullptr) {
        out.data32 = data.outputs[0].channelBuffers32;
        out.channel_count = static_cast<uint32_t>(std::max(data.outputs[0].numChannels, 0));
        outputs = 1;
    }
    outChanges_ = data.outputParameterChanges;
    clap_process_t p{};
    p.steady_time = steadyTime_;
    p.frames_count = frames;
    p.transport = readTransport(data.processContext);
    p.audio_outputs = outputs > 0 ? &out : nullptr;
    p.audio_outputs_count = outputs;
    p.in_events = &inList_;
    p.out_events = &outList_;
    const clap_process_status status = plugin_->process(plugin_, &p);
    outChanges_ = nullptr;
    steadyTime_ += frames;
    if (outputs > 0) data.outputs[0].silenceFlags = 0;
    return status == CLAP_PROCESS_ERROR ? kResultFalse : kResultOk;
}

// --- the controller face -----------------------------------------------------------------

tresult Controller::queryInterface(const TUID iid, void** obj) noexcept { return owner_.queryInterface(iid, obj); }
uint32 Controller::addRef() noexcept { return owner_.addRef(); }
uint32 Controller::release() noexcept { return owner_.release(); }
tresult Controller::initialize(FUnknown* context) noexcept { return owner_.initialize(context); }
tresult Controller::terminate() noexcept { return owner_.terminate(); }

int32 Controller::getParameterCount() noexcept {
    return owner_.plugin() != nullptr ? static_cast<int32>(owner_.paramCount() + kMidiParamCount) : 0;
}

namespace {
// The hidden parameter of a host MIDI controller, after the plug-in's own.
void midiParamInfo(uint32_t index, ParameterInfo& info) {
    const uint32_t channel = index / static_cast<uint32_t>(kCountCtrlNumber) + 1;
    const uint32_t ctrl = index % static_cast<uint32_t>(kCountCtrlNumber);
    std::string title = ctrl == static_cast<uint32_t>(kCtrlPitchBend)    ? "Pitch Bend"
                        : ctrl == static_cast<uint32_t>(kCtrlAfterTouch) ? "Channel Pressure"
                                                                         : "MIDI CC " + std::to_string(ctrl);
    title += " Ch " + std::to_string(channel);
    info = ParameterInfo{};
    info.id = kMidiParamBase + index;
    copyUtf8ToUtf16(title.c_str(), info.title, 128);
    copyUtf8ToUtf16(title.c_str(), info.shortTitle, 128);
    info.stepCount = midiParamSteps(index);
    info.defaultNormalizedValue = midiParamDefault(index);
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kIsHidden;
}
} // namespace

tresult Controller::getParameterInfo(int32 index, ParameterInfo& info) noexcept {
    if (owner_.plugin() == nullptr || index < 0 || index >= getParameterCount()) return kInvalidArgument;
    if (static_cast<uint32_t>(index) >= owner_.paramCount()) {
        try {
            midiParamInfo(static_cast<uint32_t>(index) - owner_.paramCount(), info);
            return kResultOk;
        } catch (...) {
            return kOutOfMemory;
        }
    }
    clap_param_info_t clap{};
    if (!owner_.params()->get_info(owner_.plugin(), static_cast<uint32_t>(index), &clap)) return kResultFalse;
    const Instance::Param& p = owner_.paramAt(static_cast<uint32_t>(index));
    info = ParameterInfo{};
    info.id = p.vstId;
    copyUtf8ToUtf16(clap.name, info.title, 128);
    copyUtf8ToUtf16(clap.name, info.shortTitle, 128);
    info.units[0] = 0;
    info.stepCount = stepCountOf(clap.min_value, clap.max_value, p.stepped);
    info.defaultNormalizedValue = plainToNormalized(clap.default_value, clap.min_value, clap.max_value, p.stepped);
    info.unitId = kRootUnitId;
    info.flags = 0;
    if ((clap.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0) info.flags |= ParameterInfo::kCanAutomate;
    if ((clap.flags & CLAP_PARAM_IS_READONLY) != 0) info.flags |= ParameterInfo::kIsReadOnly;
    if ((clap.flags & CLAP_PARAM_IS_HIDDEN) != 0) info.flags |= ParameterInfo::kIsHidden;
    if ((clap.flags & CLAP_PARAM_IS_PERIODIC) != 0) info.flags |= ParameterInfo::kIsWrapAround;
    if ((clap.flags & CLAP_PARAM_IS_ENUM) != 0) info.flags |= ParameterInfo::kIsList;
    if ((clap.flags & CLAP_PARAM_IS_BYPASS) != 0) info.flags |= ParameterInfo::kIsBypass;
    return kResultOk;
}

tresult Controller::getParamStringByValue(ParamID id, ParamValue normalized, String128 string) noexcept {
    if (const int32_t midi = midiParamIndex(id); midi >= 0 && string != nullptr && std::isfinite(normalized)) {
        const auto v = static_cast<long>(normalizedToStep(normalized, midiParamSteps(static_cast<uint32_t>(midi))));
        char text[16] = {};
        std::snprintf(text, sizeof text, "%ld", v);
        copyUtf8ToUtf16(text, string, 128);
        return kResultOk;
    }
    const Instance::Param* p = owner_.paramById(id);
    if (p == nullptr || string == nullptr || owner_.plugin() == nullptr) return kInvalidArgument;
    char text[128] = {};
    const double plain = normalizedToPlain(normalized, p->min, p->max, p->stepped);
    if (!owner_.params()->value_to_text(owner_.plugin(), p->clapId, plain, text, sizeof text)) return kResultFalse;
    copyUtf8ToUtf16(text, string, 128);
    return kResultOk;
}

tresult Controller::getParamValueByString(ParamID id, TChar* string, ParamValue& normalized) noexcept {
    const Instance::Param* p = owner_.paramById(id);
    if ((p == nullptr && midiParamIndex(id) < 0) || string == nullptr || owner_.plugin() == nullptr)
        return kInvalidArgument;
    try {
        const std::string text = utf16ToUtf8(string, 128);
        if (const int32_t midi = midiParamIndex(id); midi >= 0) {
            const std::optional<double> v = leadingNumber(text);
            if (!v) return kResultFalse;
            normalized = stepToNormalized(std::round(*v), midiParamSteps(static_cast<uint32_t>(midi)));
            return kResultOk;
        }
        double plain = 0.0;
        if (!owner_.params()->text_to_value(owner_.plugin(), p->clapId, text.c_str(), &plain)) return kResultFalse;
        normalized = plainToNormalized(plain, p->min, p->max, p->stepped);
        return kResultOk;
    } catch (...) {
        return kOutOfMemory;
    }
}

ParamValue Controller::normalizedParamToPlain(ParamID id, ParamValue normalized) noexcept {
    if (const int32_t midi = midiParamIndex(id); midi >= 0)
        return static_cast<double>(normalizedToStep(normalized, midiParamSteps(static_cast<uint32_t>(midi))));
    const Instance::Param* p = owner_.paramById(id);
    return p != nullptr ? normalizedToPlain(normalized, p->min, p->max, p->stepped) : 0.0;
}

ParamValue Controller::plainParamToNormalized(ParamID id, ParamValue plain) noexcept {
    if (const int32_t midi = midiParamIndex(id); midi >= 0)
        return plainToNormalized(plain, 0.0, midiParamSteps(static_cast<uint32_t>(midi)), true);
    const Instance::Param* p = owner_.paramById(id);
    return p != nullptr ? plainToNormalized(plain, p->min, p->max, p->stepped) : 0.0;
}

ParamValue Controller::getParamNormalized(ParamID id) noexcept {
    if (const int32_t midi = midiParamIndex(id); midi >= 0 && owner_.plugin() != nullptr)
        return owner_.midiValue(static_cast<uint32_t>(midi));
    const Instance::Param* p = owner_.paramById(id);
    double plain = 0.0;
    if (p == nullptr || !owner_.params()->get_value(owner_.plugin(), p->clapId, &plain)) return 0.0;
    return plainToNormalized(plain, p->min, p->max, p->stepped);
}

// While active the processor receives the host's values through process; an
// inactive plug-in takes them at once through the CLAP flush.
tresult Controller::setParamNormalized(ParamID id, ParamValue value) noexcept {
    // A controller's value is what the processor last received; the host
    // only shows it.
    if (const int32_t midi = midiParamIndex(id); midi >= 0 && owner_.plugin() != nullptr) {
        if (!std::isfinite(value)) return kInvalidArgument;
        owner_.setMidiValue(static_cast<uint32_t>(midi), std::clamp(value, 0.0, 1.0));
        return kResultOk;
    }
    const Instance::Param* p = owner_.paramById(id);
    if (p == nullptr || !std::isfinite(value)) return kInvalidArgument;
    if (owner_.active()) return kResultOk;
    clap_event_param_value_t e{};
    e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = p->clapId;
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.value = normalizedToPlain(value, p->min, p->max, p->stepped);
    struct One {
        clap_input_events_t list;
        const clap_event_header_t* event;
    } in{{nullptr,
          [](const clap_input_events_t*) noexcept -> uint32_t { return 1; },
          [](const clap_input_events_t* l, uint32_t i) noexcept -> const clap_event_header_t* {
              return i == 0 ? reinterpret_cast<const One*>(l)->event : nullptr;
          }},
         &e.header};
    // The editor's edits the flush drains on the way go to the handler.
    owner_.params()->flush(owner_.plugin(), &in.list, owner_.outEvents());
    return kResultOk;
}

// A host's handler, once this controller serves a component: the values it
// holds from now on are the component's (its start sound, or whatever it
// plays), not the declared defaults the host may have shown so far, so the
// host re-reads them.
tresult Controller::setComponentHandler(IComponentHandler* handler) noexcept {
    owner_.setHandler(handler);
    if (handler != nullptr && owner_.plugin() != nullptr) handler->restartComponent(kParamValuesChanged);
    return kResultOk;
}

tresult Controller::getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber ctrl, ParamID& id) noexcept {
    if (busIndex != 0 || channel < 0 || channel >= static_cast<int16>(kMidiChannels) || ctrl < 0 ||
        ctrl >= kCountCtrlNumber || owner_.plugin() == nullptr)
        return kResultFalse;
    id = kMidiParamBase + static_cast<ParamID>(channel) * static_cast<ParamID>(kCountCtrlNumber) +
         static_cast<ParamID>(ctrl);
    return kResultOk;
}

// --- the editor view ---------------------------------------------------------------------------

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

// --- the factory -------------------------------------------------------------------------------

class Factory final : public IPluginFactory3 {
public:
    tresult queryInterface(const TUID iid, void** obj) noexcept override {
        return answerQuery(*this, iid, obj,
                           {{{kFUnknownIid, kPluginFactoryIid, kPluginFactory2Iid, kPluginFactory3Iid},
                             static_cast<IPluginFactory3*>(this)}});
    }
    // One static factory for the module's lifetime.
    uint32 addRef() noexcept override { return 1; }
    uint32 release() noexcept override { return 1; }

    tresult getFactoryInfo(PFactoryInfo* info) noexcept override {
        const clap_plugin_descriptor_t* d = clapDescriptor();
        if (info == nullptr || d == nullptr) return kInvalidArgument;
        copyText(info->vendor, sizeof info->vendor, d->vendor);
        copyText(info->url, sizeof info->url, d->url);
        copyText(info->email, sizeof info->email, "");
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }
    // The component first, then its controller.
    int32 countClasses() noexcept override { return clapDescriptor() != nullptr ? 2 : 0; }
    tresult getClassInfo(int32 index, PClassInfo* info) noexcept override {
        const clap_plugin_descriptor_t* d = clapDescriptor();
        if (info == nullptr || index < 0 || index > 1 || d == nullptr) return kInvalidArgument;
        const Uid* id = classIdOrNull(index == 1);
        if (id == nullptr) return kOutOfMemory;
        std::memcpy(info->cid, id->bytes, 16);
        info->cardinality = kManyInstances;
        copyText(info->category, sizeof info->category, categoryAt(index));
        copyText(info->name, sizeof info->name, d->name);
        return kResultOk;
    }
    tresult createInstance(FIDString cid, FIDString iid, void** obj) noexcept override {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        FUnknown* made = nullptr;
        const Uid* component = classIdOrNull(false);
        const Uid* controllerId = classIdOrNull(true);
        if (component == nullptr || controllerId == nullptr) return kOutOfMemory;
        // The constructors register and size what they hold, which may run
        // out of memory as well as the allocation itself.
        try {
            if (sameUid(cid, *component)) {
                made = static_cast<IComponent*>(new Instance());
            } else if (sameUid(cid, *controllerId)) {
                made = static_cast<IEditController*>(new LinkedController());
            } else {
                return kNoInterface;
            }
        } catch (...) {
            return kOutOfMemory;
        }
        const tresult r = made->queryInterface(iid, obj);
        made->release();
        return r;
    }
    tresult getClassInfo2(int32 index, PClassInfo2* info) noexcept override { return fillClassInfo(index, info); }
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) noexcept override {
        return fillClassInfo(index, info);
    }
    tresult setHostContext(FUnknown*) noexcept override { return kResultOk; }

private:
    static const Uid& classAt(int32 index) { return index == 0 ? classId() : controllerClassId(); }
    // The class's texts into the host's 8-bit or UTF-16 fields.
    template <std::size_t N>
    static void put(char8 (&out)[N], const char* text) {
        copyText(out, N, text);
    }
    template <std::size_t N>
    static void put(char16 (&out)[N], const char* text) {
        copyUtf8ToUtf16(text, out, N);
    }
    // The second and third factory's class info, which differ only in how
    // names, vendor and versions are written.
    template <class Info>
    static tresult fillClassInfo(int32 index, Info* info) noexcept {
        const clap_plugin_descriptor_t* d = clapDescriptor();
        if (info == nullptr || index < 0 || index > 1 || d == nullptr) return kInvalidArgument;
        try {
            std::memcpy(info->cid, classAt(index).bytes, 16);
            info->cardinality = kManyInstances;
            put(info->category, categoryAt(index));
            put(info->name, d->name);
            info->classFlags = 0;
            put(info->subCategories, index == 0 ? subCategoriesForFeatures(d->features).c_str() : "");
            put(info->vendor, d->vendor);
            put(info->version, d->version);
            put(info->sdkVersion, kSdkVersion);
            return kResultOk;
        } catch (...) {
            return kOutOfMemory;
        }
    }
    static const char* categoryAt(int32 index) { return index == 0 ? kAudioModuleClass : kComponentControllerClass; }
};

Factory gFactory;
std::atomic<int> gModuleUsers{0};

std::string modulePath() {
#if defined(_WIN32)
    HMODULE self = nullptr;
    char path[MAX_PATH] = {};
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(&gFactory), &self) != 0)
        GetModuleFileNameA(self, path, MAX_PATH);
    return path;
#else
    Dl_info info{};
    if (dladdr(static_cast<const void*>(&gFactory), &info) != 0 && info.dli_fname != nullptr) return info.dli_fname;
    return {};
#endif
}

bool enterModule() noexcept {
    if (gModuleUsers.fetch_add(1) > 0) return true;
    try {
        return clap_entry.init(modulePath().c_str());
    } catch (...) {
        return false;
    }
}

bool exitModule() noexcept {
    if (gModuleUsers.load() <= 0) return false;
    if (gModuleUsers.fetch_sub(1) == 1) clap_entry.deinit();
    return true;
}

} // namespace
} // namespace orvanta::vst3

extern "C" {

ORVANTA_VST3_EXPORT orvanta::vst3::IPluginFactory* GetPluginFactory() { return &orvanta::vst3::gFactory; }

#if defined(_WIN32)
ORVANTA_VST3_EXPORT bool InitDll() { return orvanta::vst3::enterModule(); }
ORVANTA_VST3_EXPORT bool ExitDll() { return orvanta::vst3::exitModule(); }
#else
ORVANTA_VST3_EXPORT bool ModuleEntry(void*) { return orvanta::vst3::enterModule(); }
ORVANTA_VST3_EXPORT bool ModuleExit() { return orvanta::vst3::exitModule(); }
#endif
}
