// A small VST3 host of our own: loads the built plug-in module (on Linux from
// its .vst3 bundle, on Windows the DLL), reaches it only through its VST3
// entry points and plays it the way VST3 hosts do: lists the classes, creates
// the component and its controller, connects them, sets up processing, plays
// notes, automates parameters at sample offsets and keeps its state.
#include "plugin/vst3/vst3_abi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "documents/diagnostics.h"
#include "engine/param_row.h"
#include "documents/json_reader.h"
#include "documents/json_value.h"
#include "documents/json_writer.h"

#if defined(_WIN32)
#include <windows.h>

#include "tests/ui/win32/host_window.h"
#include "tests/ui/win32/message_pump.h"
#else
#include <dlfcn.h>
#endif

#ifndef ORVANTA_VST3_MODULE
#error "ORVANTA_VST3_MODULE must name the built plug-in module"
#endif

namespace orvanta::vst3::vst3_host_test {
namespace {

struct Module {
    IPluginFactory* factory = nullptr;
    std::string error;
};

// Loaded once; entered with the platform's entry point and kept loaded.
const Module& module() {
    static const Module m = [] {
        Module r;
        std::string path = ORVANTA_VST3_MODULE;
#if defined(_WIN32)
        if (!path.empty() && path[0] == '/') path = "Z:" + path;
        std::replace(path.begin(), path.end(), '/', '\\');
        HMODULE h = LoadLibraryA(path.c_str());
        if (h == nullptr) {
            r.error = "LoadLibrary failed for " + path;
            return r;
        }
        auto init = reinterpret_cast<InitDllProc>(reinterpret_cast<void*>(GetProcAddress(h, "InitDll")));
        auto get = reinterpret_cast<GetPluginFactoryProc>(reinterpret_cast<void*>(GetProcAddress(h, "GetPluginFactory")));
        if (init == nullptr || get == nullptr || GetProcAddress(h, "ExitDll") == nullptr) {
            r.error = "missing entry points";
            return r;
        }
        if (!init()) {
            r.error = "InitDll failed";
            return r;
        }
#else
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            r.error = dlerror();
            return r;
        }
        auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(h, "ModuleEntry"));
        auto get = reinterpret_cast<GetPluginFactoryProc>(dlsym(h, "GetPluginFactory"));
        if (entry == nullptr || get == nullptr || dlsym(h, "ModuleExit") == nullptr) {
            r.error = "missing entry points";
            return r;
        }
        if (!entry(h)) {
            r.error = "ModuleEntry failed";
            return r;
        }
#endif
        r.factory = get();
        if (r.factory == nullptr) r.error = "no factory";
        return r;
    }();
    return m;
}

#define REQUIRE_MODULE() ASSERT_NE(module().factory, nullptr) << module().error

template <class T>
struct Ptr {
    T* p = nullptr;
    Ptr() = default;
    explicit Ptr(T* raw) : p(raw) {}
    Ptr(Ptr&& o) noexcept : p(o.p) { o.p = nullptr; }
    Ptr& operator=(Ptr&& o) noexcept {
        if (this != &o) {
            if (p != nullptr) p->release();
            p = o.p;
            o.p = nullptr;
        }
        return *this;
    }
    ~Ptr() {
        if (p != nullptr) p->release();
    }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

template <class T>
Ptr<T> query(FUnknown* from, const Uid& iid) {
    void* out = nullptr;
    if (from == nullptr || from->queryInterface(iid.bytes, &out) != kResultOk) return Ptr<T>();
    return Ptr<T>(static_cast<T*>(out));
}

std::u16string text(const char16* s) { return std::u16string(s); }

// --- host-side objects --------------------------------------------------------------

template <class I>
class HostObject : public I {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (sameUid(iid, kFUnknownIid) || sameUid(iid, iid_)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return ++refs; }
    uint32 release() override { return --refs; }
    int refs = 1;

protected:
    explicit HostObject(const Uid& iid) : iid_(iid) {}

private:
    Uid iid_;
};

// A message as hosts make them for plug-ins: an id and binary attributes.
class Message final : public IMessage, public IAttributeList {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        *obj = nullptr;
        if (sameUid(iid, kFUnknownIid) || sameUid(iid, kMessageIid))
            *obj = static_cast<IMessage*>(this);
        else if (sameUid(iid, kAttributeListIid))
            *obj = static_cast<IAttributeList*>(this);
        else
            return kNoInterface;
        ++refs;
        return kResultOk;
    }
    uint32 addRef() override { return ++refs; }
    uint32 release() override {
        const uint32 left = --refs;
        if (left == 0) delete this;
        return left;
    }
    FIDString getMessageID() override { return id.c_str(); }
    void setMessageID(FIDString newId) override { id = newId != nullptr ? newId : ""; }
    IAttributeList* getAttributes() override { return this; }
    tresult setInt(AttrID, int64) override { return kNotImplemented; }
    tresult getInt(AttrID, int64&) override { return kResultFalse; }
    tresult setFloat(AttrID, double) override { return kNotImplemented; }
    tresult getFloat(AttrID, double&) override { return kResultFalse; }
    tresult setString(AttrID, const TChar*) override { return kNotImplemented; }
    tresult getString(AttrID, TChar*, uint32) override { return kResultFalse; }
    tresult setBinary(AttrID key, const void* data, uint32 size) override {
        const auto* b = static_cast<const char*>(data);
        binary[key] = std::vector<char>(b, b + size);
        return kResultOk;
    }
    tresult getBinary(AttrID key, const void*& data, uint32& size) override {
        const auto it = binary.find(key);
        if (it == binary.end()) return kResultFalse;
        data = it->second.data();
        size = static_cast<uint32>(it->second.size());
        return kResultOk;
    }

    uint32 refs = 1;
    std::string id;
    std::map<std::string, std::vector<char>> binary;
};

// The host's run loop (as Linux hosts offer it on their application
// object): keeps the timers the plug-in registers; the test fires them.
class RunLoop final : public HostObject<IRunLoop> {
public:
    RunLoop() : HostObject(kRunLoopIid) {}
    tresult registerEventHandler(IEventHandler*, FileDescriptor) override { return kResultOk; }
    tresult unregisterEventHandler(IEventHandler*) override { return kResultOk; }
    tresult registerTimer(ITimerHandler* handler, TimerInterval ms) override {
        if (handler == nullptr || ms == 0) return kInvalidArgument;
        timers.push_back(handler);
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler* handler) override {
        timers.erase(std::remove(timers.begin(), timers.end(), handler), timers.end());
        return kResultOk;
    }
    void fire() {
        for (ITimerHandler* t : std::vector<ITimerHandler*>(timers)) t->onTimer();
    }
    std::vector<ITimerHandler*> timers;
};

class HostApp final : public HostObject<IHostApplication> {
public:
    HostApp() : HostObject(kHostApplicationIid) {}
    tresult queryInterface(const TUID iid, void** obj) override {
        if (runLoop != nullptr && sameUid(iid, kRunLoopIid)) {
            runLoop->addRef();
            *obj = static_cast<IRunLoop*>(runLoop);
            return kResultOk;
        }
        return HostObject::queryInterface(iid, obj);
    }
    RunLoop* runLoop = nullptr;  // offered when set
    tresult getName(String128 name) override {
        const char16 n[] = u"orvanta test host";
        std::copy(std::begin(n), std::end(n), name);
        return kResultOk;
    }
    tresult createInstance(TUID cid, TUID iid, void** obj) override {
        *obj = nullptr;
        if (!sameUid(cid, kMessageIid) || !sameUid(iid, kMessageIid)) return kResultFalse;
        *obj = static_cast<IMessage*>(new Message());
        ++messages;
        return kResultOk;
    }
    int messages = 0;
};

// What some hosts put between component and controller: a connection point
// of their own that passes messages on and nothing else.
class Proxy final : public HostObject<IConnectionPoint> {
public:
    explicit Proxy(IConnectionPoint* to) : HostObject(kConnectionPointIid), target(to) {}
    tresult connect(IConnectionPoint*) override { return kResultOk; }
    tresult disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult notify(IMessage* message) override { return target->notify(message); }
    IConnectionPoint* target;
};

// The host's component handler: what the plug-in tells it, in order.
class Handler final : public HostObject<IComponentHandler>, public IComponentHandler2 {
public:
    struct Call {
        char kind;  // 'b'egin, 'p'erform, 'e'nd edit, 'r'estart (id holds the flags), 'd'irty
        ParamID id;
        ParamValue value;
    };
    Handler() : HostObject(kComponentHandlerIid) {}
    // The second face (the project's changed mark) when `second` is set.
    tresult queryInterface(const TUID iid, void** obj) override {
        if (sameUid(iid, kComponentHandler2Iid)) ++secondAsked;
        if (second && sameUid(iid, kComponentHandler2Iid)) {
            ++refs;
            *obj = static_cast<IComponentHandler2*>(this);
            return kResultOk;
        }
        return HostObject::queryInterface(iid, obj);
    }
    uint32 addRef() override { return HostObject::addRef(); }
    uint32 release() override { return HostObject::release(); }
    tresult setDirty(TBool state) override { return put({'d', static_cast<ParamID>(state), 0.0}); }
    tresult requestOpenEditor(FIDString) override { return kResultFalse; }
    tresult startGroupEdit() override { return kResultOk; }
    tresult finishGroupEdit() override { return kResultOk; }
    int dirtyMarks() const {
        return static_cast<int>(
            std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.kind == 'd' && c.id == 1; }));
    }
    bool second = true;
    int secondAsked = 0;  // how often the plug-in looked for the second face
    tresult beginEdit(ParamID id) override { return put({'b', id, 0.0}); }
    tresult performEdit(ParamID id, ParamValue value) override { return put({'p', id, value}); }
    tresult endEdit(ParamID id) override { return put({'e', id, 0.0}); }
    tresult restartComponent(int32 flags) override { return put({'r', static_cast<ParamID>(flags), 0.0}); }
    int restarts(int32 flag) const {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) {
            return c.kind == 'r' && (static_cast<int32>(c.id) & flag) != 0;
        }));
    }
    std::vector<Call> calls;

private:
    tresult put(Call c) {
        calls.push_back(c);
        return kResultOk;
    }
};

class MemoryStream final : public HostObject<IBStream> {
public:
    MemoryStream() : HostObject(kBStreamIid) {}
    tresult read(void* buffer, int32 n, int32* got) override {
        const auto k = static_cast<int32>(std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), bytes.size() - pos));
        if (k > 0) std::memcpy(buffer, bytes.data() + pos, static_cast<std::size_t>(k));
        pos += static_cast<std::size_t>(k);
        if (got != nullptr) *got = k;
        return kResultOk;
    }
    tresult write(void* buffer, int32 n, int32* put) override {
        if (n < 0) return kInvalidArgument;
        const auto* b = static_cast<const char*>(buffer);
        bytes.insert(bytes.end(), b, b + n);
        if (put != nullptr) *put = n;
        return kResultOk;
    }
    tresult seek(int64 p, int32 mode, int64* result) override {
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? static_cast<int64>(pos) : static_cast<int64>(bytes.size());
        pos = static_cast<std::size_t>(std::clamp<int64>(base + p, 0, static_cast<int64>(bytes.size())));
        if (result != nullptr) *result = static_cast<int64>(pos);
        return kResultOk;
    }
    tresult tell(int64* p) override {
        *p = static_cast<int64>(pos);
        return kResultOk;
    }
    std::vector<char> bytes;
    std::size_t pos = 0;
};

class Events final : public HostObject<IEventList> {
public:
    Events() : HostObject(kEventListIid) {}
    int32 getEventCount() override { return static_cast<int32>(events.size()); }
    tresult getEvent(int32 i, Event& e) override {
        if (i < 0 || i >= getEventCount()) return kInvalidArgument;
        e = events[static_cast<std::size_t>(i)];
        return kResultOk;
    }
    tresult addEvent(Event& e) override {
        events.push_back(e);
        return kResultOk;
    }
    void note(bool on, int32 offset, int16 pitch, float velocity) {
        Event e{};
        e.sampleOffset = offset;
        e.type = on ? Event::kNoteOnEvent : Event::kNoteOffEvent;
        if (on)
            e.noteOn = {0, pitch, 0.0f, velocity, 0, -1};
        else
            e.noteOff = {0, pitch, velocity, -1, 0.0f};
        events.push_back(e);
    }
    std::vector<Event> events;
};

class Queue final : public HostObject<IParamValueQueue> {
public:
    explicit Queue(ParamID id) : HostObject(kParamValueQueueIid), id_(id) {}
    ParamID getParameterId() override { return id_; }
    int32 getPointCount() override { return static_cast<int32>(points.size()); }
    tresult getPoint(int32 i, int32& offset, ParamValue& value) override {
        if (i < 0 || i >= getPointCount()) return kInvalidArgument;
        offset = points[static_cast<std::size_t>(i)].first;
        value = points[static_cast<std::size_t>(i)].second;
        return kResultOk;
    }
    tresult addPoint(int32 offset, ParamValue value, int32& index) override {
        index = getPointCount();
        points.emplace_back(offset, value);
        return kResultOk;
    }
    std::vector<std::pair<int32, ParamValue>> points;

private:
    ParamID id_;
};

class Changes final : public HostObject<IParameterChanges> {
public:
    Changes() : HostObject(kParameterChangesIid) {}
    int32 getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* getParameterData(int32 i) override {
        return i >= 0 && i < getParameterCount() ? queues[static_cast<std::size_t>(i)].get() : nullptr;
    }
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override {
        index = getParameterCount();
        queues.push_back(std::make_unique<Queue>(id));
        return queues.back().get();
    }
    std::vector<std::unique_ptr<Queue>> queues;
};

// --- one plug-in instance driven like a host drives it --------------------------------

constexpr int32 kBlock = 256;
// The plug-in's own parameters, then one hidden parameter per MIDI channel
// and host controller (128 CCs, channel pressure, pitch bend).
constexpr int32 kOwnParams = lumo::instrument::kParamCount;
constexpr int32 kMidiParams = 16 * 130;
constexpr double kRate = 48000.0;

Uid classIdOfModule() {
    PClassInfo info{};
    Uid id{};
    if (module().factory->getClassInfo(0, &info) == kResultOk) std::memcpy(id.bytes, info.cid, 16);
    return id;
}

enum class Wiring { direct, proxies, none };

struct Hosted {
    HostApp app;
    Ptr<IComponent> component;
    Ptr<IAudioProcessor> processor;
    Ptr<IEditController> controller;
    Ptr<IConnectionPoint> componentPoint, controllerPoint;
    std::unique_ptr<Proxy> toComponent, toController;
    std::vector<float> left, right;

    // As hosts do: the component, then the controller of the class it names,
    // both initialized, then connected to each other; a handler given is the
    // controller's before the two are connected.
    explicit Hosted(Wiring wiring = Wiring::direct, IComponentHandler* handler = nullptr, RunLoop* loop = nullptr) {
        app.runLoop = loop;
        const Uid cid = classIdOfModule();
        void* obj = nullptr;
        if (module().factory->createInstance(cid.bytes, kComponentIid.bytes, &obj) != kResultOk) return;
        component.p = static_cast<IComponent*>(obj);
        if (component->initialize(&app) != kResultOk) return;
        processor = query<IAudioProcessor>(component.p, kAudioProcessorIid);
        TUID controllerId{};
        if (component->getControllerClassId(controllerId) != kResultTrue) return;
        if (module().factory->createInstance(controllerId, kEditControllerIid.bytes, &obj) != kResultOk) return;
        Ptr<IEditController> made(static_cast<IEditController*>(obj));
        if (made->initialize(&app) != kResultOk) return;
        componentPoint = query<IConnectionPoint>(component.p, kConnectionPointIid);
        controllerPoint = query<IConnectionPoint>(made.p, kConnectionPointIid);
        if (!componentPoint || !controllerPoint) return;
        controller = std::move(made);
        if (handler != nullptr) controller->setComponentHandler(handler);
        if (wiring == Wiring::direct) {
            componentPoint->connect(controllerPoint.p);
            controllerPoint->connect(componentPoint.p);
        } else if (wiring == Wiring::proxies) {
            toComponent = std::make_unique<Proxy>(componentPoint.p);
            toController = std::make_unique<Proxy>(controllerPoint.p);
            componentPoint->connect(toController.get());
            controllerPoint->connect(toComponent.get());
        }
    }
    ~Hosted() {
        if (processor) {
            processor->setProcessing(0);
            component->setActive(0);
        }
        if (controllerPoint && componentPoint) {
            componentPoint->disconnect(toController ? toController.get() : controllerPoint.p);
            controllerPoint->disconnect(toComponent ? toComponent.get() : componentPoint.p);
        }
        if (controller) {
            controller->setComponentHandler(nullptr);
            controller->terminate();
        }
        if (component) component->terminate();
    }
    bool start() {
        SpeakerArrangement out = kStereo;
        ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
        return processor->setBusArrangements(nullptr, 0, &out, 1) == kResultTrue &&
               processor->setupProcessing(setup) == kResultOk && component->setActive(1) == kResultOk &&
               processor->setProcessing(1) == kResultOk;
    }
    // One block; the output is appended to left and right.
    tresult block(Events* events, Changes* changes, ProcessContext* ctx = nullptr, Events* sent = nullptr) {
        std::vector<float> l(kBlock, 7.0f), r(kBlock, 7.0f);
        float* channels[2] = {l.data(), r.data()};
        AudioBusBuffers out{};
        out.numChannels = 2;
        out.channelBuffers32 = channels;
        Changes outChanges;
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = kBlock;
        data.numOutputs = 1;
        data.outputs = &out;
        data.inputEvents = events;
        data.inputParameterChanges = changes;
        data.outputParameterChanges = &outChanges;
        data.outputEvents = sent;
        data.processContext = ctx;
        const tresult result = processor->process(data);
        left.insert(left.end(), l.begin(), l.end());
        right.insert(right.end(), r.begin(), r.end());
        return result;
    }
    // The parameter's info as the controller lists it; id 0xFFFFFFFF when unlisted.
    ParameterInfo infoOf(ParamID id) {
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            if (controller->getParameterInfo(i, info) == kResultOk && info.id == id) return info;
        }
        ParameterInfo none{};
        none.id = 0xFFFFFFFFu;
        return none;
    }
    ParamID paramIdByTitle(const std::u16string& title) {
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            if (controller->getParameterInfo(i, info) == kResultOk && text(info.title) == title) return info.id;
        }
        return 0xFFFFFFFFu;
    }
};

float peak(const std::vector<float>& v, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    float m = 0.0f;
    for (std::size_t i = from; i < std::min(to, v.size()); ++i) m = std::max(m, std::fabs(v[i]));
    return m;
}

// --- the scenarios --------------------------------------------------------------------

TEST(Vst3Host, FactoryListsTheInstrumentAndItsController) {
    REQUIRE_MODULE();
    IPluginFactory* f = module().factory;
    PFactoryInfo fi{};
    ASSERT_EQ(f->getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, "Quorvale");
    EXPECT_EQ(fi.flags & PFactoryInfo::kUnicode, PFactoryInfo::kUnicode);
    ASSERT_EQ(f->countClasses(), 2);

    auto f2 = query<IPluginFactory2>(f, kPluginFactory2Iid);
    ASSERT_TRUE(f2);
    PClassInfo2 info{};
    ASSERT_EQ(f2->getClassInfo2(0, &info), kResultOk);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "Orvanta");
    EXPECT_STREQ(info.vendor, "Quorvale");
    EXPECT_STREQ(info.version, ORVANTA_EXPECTED_VERSION);
    EXPECT_STREQ(info.subCategories, "Instrument|Synth|Stereo");
    EXPECT_EQ(info.cardinality, kManyInstances);
    // The class id is the version-5 UUID of the CLAP id, so projects find the
    // plug-in again across builds and platforms.
    const Uid expected = makeUid(0xedd3abbf, 0xa0b25c72, 0xbe7e0863, 0xd40875fb);
    EXPECT_EQ(std::memcmp(info.cid, expected.bytes, 16), 0);
    // The controller: its own class, named like the instrument.
    PClassInfo2 controllerInfo{};
    ASSERT_EQ(f2->getClassInfo2(1, &controllerInfo), kResultOk);
    EXPECT_STREQ(controllerInfo.category, "Component Controller Class");
    EXPECT_STREQ(controllerInfo.name, "Orvanta");
    EXPECT_STREQ(controllerInfo.subCategories, "");
    EXPECT_NE(std::memcmp(controllerInfo.cid, expected.bytes, 16), 0);
    EXPECT_NE(f2->getClassInfo2(2, &info), kResultOk);
    EXPECT_NE(f2->getClassInfo2(-1, &info), kResultOk);

    auto f3 = query<IPluginFactory3>(f, kPluginFactory3Iid);
    ASSERT_TRUE(f3);
    PClassInfoW w{};
    ASSERT_EQ(f3->getClassInfoUnicode(0, &w), kResultOk);
    EXPECT_EQ(text(w.name), u"Orvanta");
    EXPECT_EQ(text(w.vendor), u"Quorvale");

    // Another class id, or an interface the class does not have, gives nothing.
    void* obj = reinterpret_cast<void*>(1);
    const Uid other = makeUid(1, 2, 3, 4);
    EXPECT_NE(f->createInstance(other.bytes, kComponentIid.bytes, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    EXPECT_NE(f->createInstance(expected.bytes, kPlugViewIid.bytes, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    EXPECT_NE(f->createInstance(controllerInfo.cid, kComponentIid.bytes, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    ASSERT_EQ(f->createInstance(controllerInfo.cid, kEditControllerIid.bytes, &obj), kResultOk);
    static_cast<IEditController*>(obj)->release();
}

TEST(Vst3Host, ComponentShowsItsBusesAndTakesOnlyStereo32Bit) {
    REQUIRE_MODULE();
    Hosted h;
    ASSERT_TRUE(h.processor && h.controller);

    const struct {
        MediaType type;
        BusDirection dir;
        int32 count;
        int32 channels;
        const char16_t* name;
    } buses[] = {
        {kAudio, kOutput, 1, 2, u"Main"}, {kAudio, kInput, 0, 0, u""},
        {kEvent, kInput, 1, 16, u"Notes"}, {kEvent, kOutput, 1, 16, u"MIDI out"},
    };
    for (const auto& b : buses) {
        ASSERT_EQ(h.component->getBusCount(b.type, b.dir), b.count);
        BusInfo info{};
        if (b.count == 0) {
            EXPECT_NE(h.component->getBusInfo(b.type, b.dir, 0, info), kResultOk);
            continue;
        }
        ASSERT_EQ(h.component->getBusInfo(b.type, b.dir, 0, info), kResultOk);
        EXPECT_EQ(info.channelCount, b.channels);
        EXPECT_EQ(text(info.name), b.name);
        EXPECT_EQ(info.busType, kMain);
        EXPECT_EQ(info.flags & kDefaultActive, kDefaultActive);
    }
    SpeakerArrangement mono = kSpeakerL, stereo = kStereo;
    EXPECT_EQ(h.processor->setBusArrangements(nullptr, 0, &mono, 1), kResultFalse);
    EXPECT_EQ(h.processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultFalse);
    EXPECT_EQ(h.processor->setBusArrangements(nullptr, 0, &stereo, 1), kResultTrue);
    EXPECT_EQ(h.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(h.processor->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(h.processor->getLatencySamples(), 64u);
}

TEST(Vst3Host, PlaysANoteAndFallsSilentAfterItsRelease) {
    REQUIRE_MODULE();
    Hosted h;
    ASSERT_TRUE(h.processor && h.controller);
    ASSERT_TRUE(h.start());
    ProcessContext ctx{};
    ctx.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid |
                ProcessContext::kTimeSigValid;
    ctx.sampleRate = kRate;
    ctx.tempo = 120.0;
    ctx.timeSigNumerator = 4;
    ctx.timeSigDenominator = 4;

    Events on;
    on.note(true, 10, 60, 0.9f);
    ASSERT_EQ(h.block(&on, nullptr, &ctx), kResultOk);
    // Nothing sounds before the note reaches the output, 64 samples late.
    EXPECT_EQ(peak(h.left, 0, 10 + 64), 0.0f);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(h.block(nullptr, nullptr, &ctx), kResultOk);
    for (const auto* ch : {&h.left, &h.right})
        for (float s : *ch) ASSERT_TRUE(std::isfinite(s));
    EXPECT_GT(peak(h.left), 1e-3f);
    EXPECT_GT(peak(h.right), 1e-3f);

    Events off;
    off.note(false, 0, 60, 0.0f);
    ASSERT_EQ(h.block(&off, nullptr, &ctx), kResultOk);
    const uint32 tail = h.processor->getTailSamples();
    EXPECT_GE(tail, 64u);
    const std::size_t released = h.left.size();
    for (uint32 n = 0; n < tail + 10 * kBlock; n += kBlock) ASSERT_EQ(h.block(nullptr, nullptr, &ctx), kResultOk);
    EXPECT_LT(peak(h.left, h.left.size() - kBlock), 1e-4f) << "still sounding " << h.left.size() - released
                                                           << " samples after the release";
}

TEST(Vst3Host, ParametersCarryTheirIdsRangesAndTexts) {
    REQUIRE_MODULE();
    Hosted h;
    ASSERT_TRUE(h.controller);
    ASSERT_EQ(h.controller->getParameterCount(), kOwnParams + kMidiParams);
    std::vector<ParamID> ids;
    int stepped = 0;
    for (int32 i = 0; i < kOwnParams; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(h.controller->getParameterInfo(i, info), kResultOk);
        ids.push_back(info.id);
        EXPECT_LT(info.id, 0x80000000u) << "the upper half of the id range belongs to hosts";
        EXPECT_FALSE(text(info.title).empty());
        EXPECT_TRUE(info.flags & ParameterInfo::kCanAutomate);
        EXPECT_GE(info.defaultNormalizedValue, 0.0);
        EXPECT_LE(info.defaultNormalizedValue, 1.0);
        String128 s{};
        ASSERT_EQ(h.controller->getParamStringByValue(info.id, info.defaultNormalizedValue, s), kResultOk);
        EXPECT_FALSE(text(s).empty()) << i;
        if (info.stepCount > 0) {
            ++stepped;
            // A stepped value's text reads back as the same step.
            const ParamValue last = 1.0;
            ASSERT_EQ(h.controller->getParamStringByValue(info.id, last, s), kResultOk);
            ParamValue back = -1.0;
            ASSERT_EQ(h.controller->getParamValueByString(info.id, s, back), kResultOk) << i;
            EXPECT_EQ(back, last) << i;
        }
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_GT(stepped, 0);
    EXPECT_LT(stepped, kOwnParams);

    ParamValue v = 0.0;
    String128 bogus{};
    EXPECT_NE(h.controller->getParamStringByValue(0xFFFFFFFFu, 0.5, bogus), kResultOk);
    EXPECT_NE(h.controller->getParamValueByString(0xFFFFFFFFu, bogus, v), kResultOk);

    const ParamID tune = h.paramIdByTitle(u"Master Tune");
    ASSERT_NE(tune, 0xFFFFFFFFu);
    EXPECT_DOUBLE_EQ(h.controller->normalizedParamToPlain(tune, 0.75), 600.0);
    EXPECT_DOUBLE_EQ(h.controller->plainParamToNormalized(tune, -600.0), 0.25);
    // Before activation the value is taken at once.
    ASSERT_EQ(h.controller->setParamNormalized(tune, 0.75), kResultOk);
    EXPECT_NEAR(h.controller->getParamNormalized(tune), 0.75, 1e-6);
}

// The same voice three times: volume cut at the start of a block, cut at
// sample 200, and never cut. The cut must land exactly where the host put it.
TEST(Vst3Host, AutomationPointsTakeEffectAtTheirSampleOffset) {
    REQUIRE_MODULE();
    const auto render = [](int32 cutAt, std::vector<float>& out) {
        Hosted h;
        ASSERT_TRUE(h.processor && h.controller);
        ASSERT_TRUE(h.start());
        const ParamID volume = h.paramIdByTitle(u"Master Volume");
        ASSERT_NE(volume, 0xFFFFFFFFu);
        Events on;
        on.note(true, 0, 57, 1.0f);
        ASSERT_EQ(h.block(&on, nullptr), kResultOk);
        for (int i = 0; i < 7; ++i) ASSERT_EQ(h.block(nullptr, nullptr), kResultOk);
        Changes changes;
        if (cutAt >= 0) {
            int32 index = 0;
            changes.addParameterData(volume, index)->addPoint(cutAt, 0.0, index);
        }
        ASSERT_EQ(h.block(nullptr, &changes), kResultOk);
        ASSERT_EQ(h.block(nullptr, nullptr), kResultOk);
        out.assign(h.left.end() - 2 * kBlock, h.left.end());
        if (cutAt >= 0) {
            EXPECT_NEAR(h.controller->getParamNormalized(volume), 0.0, 1e-6);
        }
    };
    std::vector<float> atStart, at200, never;
    render(0, atStart);
    render(200, at200);
    render(-1, never);
    ASSERT_EQ(never.size(), 2u * kBlock);
    ASSERT_GT(peak(never, 0, kBlock), 1e-3f) << "the note must sound for the comparison to mean anything";
    // Nothing changes before sample 200 (plus the output delay) ...
    for (std::size_t i = 0; i < 200 + 64; ++i) ASSERT_EQ(at200[i], never[i]) << i;
    // ... while the cut at sample 0 is heard within that stretch ...
    float diff = 0.0f;
    for (std::size_t i = 0; i < 200; ++i) diff = std::max(diff, std::fabs(atStart[i] - never[i]));
    EXPECT_GT(diff, 1e-4f);
    // ... and the cut at 200 is heard after it.
    diff = 0.0f;
    for (std::size_t i = 200 + 64; i < never.size(); ++i) diff = std::max(diff, std::fabs(at200[i] - never[i]));
    EXPECT_GT(diff, 1e-4f);
}

TEST(Vst3Host, StateRoundTripsThroughThePluginsState) {
    REQUIRE_MODULE();
    Hosted a;
    ASSERT_TRUE(a.controller);
    const ParamID tune = a.paramIdByTitle(u"Master Tune");
    ASSERT_NE(tune, 0xFFFFFFFFu);
    ASSERT_EQ(a.controller->setParamNormalized(tune, 0.625), kResultOk);
    MemoryStream saved;
    ASSERT_EQ(a.component->getState(&saved), kResultOk);
    ASSERT_FALSE(saved.bytes.empty());

    // A fresh instance takes the bytes, also while it is playing.
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "active" : "inactive");
        Hosted b;
        ASSERT_TRUE(b.controller);
        if (playing) {
            ASSERT_TRUE(b.start());
            ASSERT_EQ(b.block(nullptr, nullptr), kResultOk);
        }
        saved.pos = 0;
        ASSERT_EQ(b.component->setState(&saved), kResultOk);
        if (playing) {
            ASSERT_EQ(b.block(nullptr, nullptr), kResultOk);
        }
        EXPECT_NEAR(b.controller->getParamNormalized(tune), 0.625, 1e-6);
        // What it saves again is the same state.
        MemoryStream again;
        ASSERT_EQ(b.component->getState(&again), kResultOk);
        Hosted c;
        ASSERT_TRUE(c.controller);
        ASSERT_EQ(c.component->setState(&again), kResultOk);
        EXPECT_NEAR(c.controller->getParamNormalized(tune), 0.625, 1e-6);
    }

    // Bytes that are no state are refused and leave the instance as it was.
    Hosted d;
    ASSERT_TRUE(d.controller);
    MemoryStream garbage;
    garbage.bytes = {'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e'};
    EXPECT_NE(d.component->setState(&garbage), kResultOk);
    MemoryStream empty;
    EXPECT_NE(d.component->setState(&empty), kResultOk);
    EXPECT_NEAR(d.controller->getParamNormalized(tune), 0.5, 1e-6);

    // What a controller keeps of its own is nothing beyond the component state.
    MemoryStream controllerState;
    EXPECT_EQ(a.controller->getState(&controllerState), kResultOk);
    EXPECT_TRUE(controllerState.bytes.empty());
}

TEST(Vst3Host, TheControllerServesTheComponentItIsConnectedTo) {
    REQUIRE_MODULE();
    constexpr int32 kAll = kOwnParams + kMidiParams;
    {
        Hosted h;
        ASSERT_TRUE(h.controller);
        // Component and controller are separate objects.
        EXPECT_FALSE(query<IEditController>(h.component.p, kEditControllerIid));
        EXPECT_FALSE(query<IComponent>(h.controller.p, kComponentIid));
        EXPECT_EQ(h.controller->getParameterCount(), kAll);
        EXPECT_EQ(h.app.messages, 0);  // connected directly: no message needed
        // Edits through the controller reach the component's plug-in.
        const ParamID tune = h.paramIdByTitle(u"Master Tune");
        ASSERT_EQ(h.controller->setParamNormalized(tune, 0.75), kResultOk);
        Hosted other;
        MemoryStream saved;
        ASSERT_EQ(h.component->getState(&saved), kResultOk);
        ASSERT_EQ(other.component->setState(&saved), kResultOk);
        EXPECT_NEAR(other.controller->getParamNormalized(tune), 0.75, 1e-6);
        // Disconnected, it serves nothing.
        h.controllerPoint->disconnect(h.componentPoint.p);
        EXPECT_EQ(h.controller->getParameterCount(), 0);
        EXPECT_EQ(h.controller->createView(kEditorViewName), nullptr);
    }
    {
        // Through the host's proxies the component names itself in a message.
        Hosted h(Wiring::proxies);
        ASSERT_TRUE(h.controller);
        EXPECT_EQ(h.app.messages, 1);
        EXPECT_EQ(h.controller->getParameterCount(), kAll);
    }
    {
        // Messages that name no live component of the module are refused.
        Hosted h(Wiring::none);
        ASSERT_TRUE(h.controller);
        EXPECT_EQ(h.controller->getParameterCount(), 0);
        const auto address = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
        struct Case {
            const char* name;
            const char* id;
            std::vector<char> payload;
        };
        const auto bytesOf = [](std::uintptr_t a) {
            std::vector<char> b(sizeof a);
            std::memcpy(b.data(), &a, sizeof a);
            return b;
        };
        const std::vector<char> bogus = bytesOf(address(&h) + 8);
        const std::vector<char> ofController = bytesOf(address(h.controller.p));
        const std::vector<char> shortened(2, 0);
        const Case cases[] = {
            {"address of no component", "orvanta.component", bogus},
            {"address of the controller", "orvanta.component", ofController},
            {"too short", "orvanta.component", shortened},
            {"another message", "something.else", bogus},
        };
        for (const Case& c : cases) {
            auto* m = new Message();
            m->setMessageID(c.id);
            m->setBinary("address", c.payload.data(), static_cast<uint32>(c.payload.size()));
            EXPECT_NE(h.controllerPoint->notify(m), kResultOk) << c.name;
            m->release();
            EXPECT_EQ(h.controller->getParameterCount(), 0) << c.name;
        }
        EXPECT_NE(h.controllerPoint->notify(nullptr), kResultOk);
    }
    {
        // A host that ends the component first leaves a controller that
        // serves nothing and can still be let go.
        Hosted h;
        ASSERT_TRUE(h.controller);
        h.component->terminate();
        h.component = Ptr<IComponent>();
        h.processor = Ptr<IAudioProcessor>();
        EXPECT_EQ(h.controller->getParameterCount(), 0);
        EXPECT_EQ(h.controller->getParamNormalized(0), 0.0);
        h.componentPoint->disconnect(h.controllerPoint.p);
    }
}

// What a new instance plays is what its controller shows once connected:
// the start sound, not the declared defaults, and the host is told to re-read
// them, whether its handler came before or after the connection.
TEST(Vst3Host, AConnectedControllerShowsTheStartSound) {
    REQUIRE_MODULE();
    struct Case {
        const char* what;
        Wiring wiring;
        bool handlerFirst;
    };
    for (const Case& c : {Case{"direct, handler first", Wiring::direct, true},
                          Case{"direct, handler after", Wiring::direct, false},
                          Case{"through proxies, handler first", Wiring::proxies, true},
                          Case{"through proxies, handler after", Wiring::proxies, false}}) {
        SCOPED_TRACE(c.what);
        Handler handler;
        Hosted h(c.wiring, c.handlerFirst ? &handler : nullptr);
        ASSERT_TRUE(h.controller);
        if (!c.handlerFirst) {
            EXPECT_TRUE(handler.calls.empty());
            ASSERT_EQ(h.controller->setComponentHandler(&handler), kResultOk);
        }
        ASSERT_EQ(handler.calls.size(), 1u);
        EXPECT_EQ(handler.restarts(kParamValuesChanged), 1);
        // The start sound's values ("Electropad Glue"), each unlike the
        // parameter's declared default.
        const struct {
            const char16_t* title;
            double plain, declared;
        } values[] = {{u"Osc1 Unison", 6.0, 4.0}, {u"Master Volume", 1.0, 0.8}, {u"Attack", 0.6, 0.01},
                      {u"Tape Bypass", 0.0, 1.0}};
        for (const auto& v : values) {
            const ParamID id = h.paramIdByTitle(v.title);
            ASSERT_NE(id, 0xFFFFFFFFu);
            EXPECT_NEAR(h.controller->normalizedParamToPlain(id, h.controller->getParamNormalized(id)), v.plain, 1e-6);
            EXPECT_NEAR(h.controller->normalizedParamToPlain(id, h.infoOf(id).defaultNormalizedValue), v.declared,
                        1e-6);
        }
        // Hosts that list the parameters only after connecting hand the
        // component's state to the controller next: they are told again then.
        MemoryStream state;
        ASSERT_EQ(h.component->getState(&state), kResultOk);
        handler.calls.clear();
        EXPECT_EQ(h.controller->setComponentState(&state), kResultOk);
        ASSERT_EQ(handler.calls.size(), 1u);
        EXPECT_EQ(handler.restarts(kParamValuesChanged), 1);
    }
}

// A state the host loads into the component changes every value at once: the
// host is told to re-read them, and the controller holds the loaded ones.
TEST(Vst3Host, AStateLoadAsksTheHostToReReadValues) {
    REQUIRE_MODULE();
    Hosted a;
    ASSERT_TRUE(a.controller);
    const ParamID tune = a.paramIdByTitle(u"Master Tune");
    ASSERT_EQ(a.controller->setParamNormalized(tune, 0.625), kResultOk);
    MemoryStream saved;
    ASSERT_EQ(a.component->getState(&saved), kResultOk);

    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "active" : "inactive");
        Handler handler;
        Hosted b(Wiring::direct, &handler);
        ASSERT_TRUE(b.controller);
        if (playing) {
            ASSERT_TRUE(b.start());
        }
        handler.calls.clear();
        saved.pos = 0;
        ASSERT_EQ(b.component->setState(&saved), kResultOk);
        ASSERT_EQ(handler.calls.size(), 1u);
        EXPECT_EQ(handler.restarts(kParamValuesChanged), 1);
        saved.pos = 0;
        EXPECT_EQ(b.controller->setComponentState(&saved), kResultOk);
        EXPECT_EQ(handler.restarts(kParamValuesChanged), 2);
        EXPECT_NEAR(b.controller->getParamNormalized(tune), 0.625, 1e-6);
        // A state refused changes nothing and says nothing.
        handler.calls.clear();
        MemoryStream garbage;
        garbage.bytes = {'x'};
        EXPECT_NE(b.component->setState(&garbage), kResultOk);
        EXPECT_TRUE(handler.calls.empty());
    }
}

// Every step of every stepped parameter converts to its normalised value and
// back to itself, and a normalised value anywhere in a step's share of 0..1
// (steps + 1 equal shares) is that step, the way hosts count steps.
TEST(Vst3Host, SteppedParametersConvertByWholeSharesBothWays) {
    REQUIRE_MODULE();
    Hosted h;
    ASSERT_TRUE(h.controller);
    auto mapping = query<IMidiMapping>(h.controller.p, kMidiMappingIid);
    ASSERT_TRUE(mapping);
    std::vector<ParamID> ids;
    for (int32 i = 0; i < kOwnParams; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(h.controller->getParameterInfo(i, info), kResultOk);
        if (info.stepCount > 0) ids.push_back(info.id);
    }
    ASSERT_GT(ids.size(), 10u);
    // One controller and the pitch bend of the hidden MIDI parameters too.
    for (const CtrlNumber ctrl : {CtrlNumber{1}, CtrlNumber{kCtrlPitchBend}}) {
        ParamID id = 0;
        ASSERT_EQ(mapping->getMidiControllerAssignment(0, 0, ctrl, id), kResultOk);
        ids.push_back(id);
    }
    for (const ParamID id : ids) {
        const ParameterInfo info = h.infoOf(id);
        ASSERT_EQ(info.id, id);
        SCOPED_TRACE(testing::Message() << "parameter " << id << " with " << info.stepCount << " steps");
        const int32 steps = info.stepCount;
        const double min = h.controller->normalizedParamToPlain(id, 0.0);
        EXPECT_EQ(h.controller->normalizedParamToPlain(id, 1.0), min + steps);
        for (int32 k = 0; k <= steps; ++k) {
            const double plain = min + k;
            const ParamValue n = h.controller->plainParamToNormalized(id, plain);
            ASSERT_EQ(n, static_cast<double>(k) / steps) << k;
            ASSERT_EQ(h.controller->normalizedParamToPlain(id, n), plain) << k;
            // The middle and both ends of the step's share.
            const double share = 1.0 / (steps + 1.0);
            for (const double at : {(k + 0.5) * share, k * share + 1e-9, (k + 1) * share - 1e-9})
                ASSERT_EQ(h.controller->normalizedParamToPlain(id, std::min(at, 1.0)), plain) << k << " at " << at;
        }
    }
    // Osc2 Degree (-7..7): a quarter lies in the share of -4, and -4 comes
    // back as 3/14, which is -4 again.
    const ParamID degree = h.paramIdByTitle(u"Osc2 Degree");
    ASSERT_NE(degree, 0xFFFFFFFFu);
    EXPECT_EQ(h.controller->normalizedParamToPlain(degree, 0.25), -4.0);
    EXPECT_EQ(h.controller->plainParamToNormalized(degree, -4.0), 3.0 / 14.0);
    EXPECT_EQ(h.controller->normalizedParamToPlain(degree, 3.0 / 14.0), -4.0);
    // A value set through the controller reads back as its step.
    ASSERT_EQ(h.controller->setParamNormalized(degree, 0.25), kResultOk);
    EXPECT_EQ(h.controller->getParamNormalized(degree), 3.0 / 14.0);
    String128 text{};
    ASSERT_EQ(h.controller->getParamStringByValue(degree, 0.25, text), kResultOk);
    ParamValue back = -1.0;
    ASSERT_EQ(h.controller->getParamValueByString(degree, text, back), kResultOk);
    EXPECT_EQ(back, 3.0 / 14.0);
}

// --- host MIDI controllers --------------------------------------------------------------

TEST(Vst3Host, HostControllersMapToHiddenParameters) {
    REQUIRE_MODULE();
    Hosted h;
    ASSERT_TRUE(h.controller);
    auto mapping = query<IMidiMapping>(h.controller.p, kMidiMappingIid);
    ASSERT_TRUE(mapping);
    std::vector<ParamID> own;
    for (int32 i = 0; i < kOwnParams; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(h.controller->getParameterInfo(i, info), kResultOk);
        EXPECT_FALSE(info.flags & ParameterInfo::kIsHidden);
        own.push_back(info.id);
    }
    struct Case {
        int32 bus;
        int16 channel;
        CtrlNumber ctrl;
        bool mapped;
        const char16_t* title;
    };
    const Case cases[] = {
        {0, 0, 1, true, u"MIDI CC 1 Ch 1"},          {0, 0, 64, true, u"MIDI CC 64 Ch 1"},
        {0, 0, kCtrlPitchBend, true, u"Pitch Bend Ch 1"}, {0, 0, kCtrlAfterTouch, true, u"Channel Pressure Ch 1"},
        {0, 15, 1, true, u"MIDI CC 1 Ch 16"},        {0, 9, 0, true, u"MIDI CC 0 Ch 10"},
        {1, 0, 1, false, nullptr},                   {0, 16, 1, false, nullptr},
        {0, -1, 1, false, nullptr},                  {0, 0, kCountCtrlNumber, false, nullptr},
        {0, 0, -1, false, nullptr},
    };
    std::vector<ParamID> mapped;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bus << "/" << c.channel << "/" << c.ctrl);
        ParamID id = 0;
        const tresult r = mapping->getMidiControllerAssignment(c.bus, c.channel, c.ctrl, id);
        if (!c.mapped) {
            EXPECT_EQ(r, kResultFalse);
            continue;
        }
        ASSERT_EQ(r, kResultOk);
        EXPECT_LT(id, 0x80000000u);
        EXPECT_EQ(std::find(own.begin(), own.end(), id), own.end()) << "collides with a parameter of the plug-in";
        mapped.push_back(id);
        // The host finds it among the parameters, hidden, with its rest value.
        bool listed = false;
        for (int32 i = kOwnParams; i < kOwnParams + kMidiParams && !listed; ++i) {
            ParameterInfo info{};
            ASSERT_EQ(h.controller->getParameterInfo(i, info), kResultOk);
            if (info.id != id) continue;
            listed = true;
            EXPECT_TRUE(info.flags & ParameterInfo::kIsHidden);
            EXPECT_EQ(text(info.title), c.title);
            EXPECT_EQ(info.defaultNormalizedValue, c.ctrl == kCtrlPitchBend ? 0.5 : 0.0);
            EXPECT_EQ(h.controller->getParamNormalized(id), info.defaultNormalizedValue);
        }
        EXPECT_TRUE(listed);
    }
    std::sort(mapped.begin(), mapped.end());
    EXPECT_EQ(std::adjacent_find(mapped.begin(), mapped.end()), mapped.end());
}

// The same note twice, once with a host controller moved at sample 100 of a
// block: the output is the same up to that point (plus the output delay)
// and differs after it.
TEST(Vst3Host, PitchBendAndControllersFromTheHostReachTheSound) {
    REQUIRE_MODULE();
    const auto render = [](CtrlNumber ctrl, ParamValue value, bool release, std::vector<float>& out) {
        Hosted h;
        ASSERT_TRUE(h.processor && h.controller);
        ASSERT_TRUE(h.start());
        auto mapping = query<IMidiMapping>(h.controller.p, kMidiMappingIid);
        ASSERT_TRUE(mapping);
        ParamID id = 0;
        ASSERT_EQ(mapping->getMidiControllerAssignment(0, 0, ctrl, id), kResultOk);
        Events on;
        on.note(true, 0, 60, 0.9f);
        ASSERT_EQ(h.block(&on, nullptr), kResultOk);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(h.block(nullptr, nullptr), kResultOk);
        Changes changes;
        if (value >= 0.0) {
            int32 index = 0;
            changes.addParameterData(id, index)->addPoint(100, value, index);
        }
        Events off;
        if (release) off.note(false, 200, 60, 0.0f);
        ASSERT_EQ(h.block(&off, &changes), kResultOk);
        for (int i = 0; i < 40; ++i) ASSERT_EQ(h.block(nullptr, nullptr), kResultOk);
        if (value >= 0.0) {
            EXPECT_NEAR(h.controller->getParamNormalized(id), value, 1e-9);
        }
        out.assign(h.left.end() - 41 * kBlock, h.left.end());
    };
    struct Case {
        const char* what;
        CtrlNumber ctrl;
        ParamValue value;
        bool release;
        float audible;  // the least difference it makes
    };
    // The default sound takes the bend as a modulation source with little
    // weight, so any change counts there; the pedal changes a lot.
    for (const Case& c : {Case{"pitch bend up", kCtrlPitchBend, 1.0, false, 0.0f},
                          Case{"pitch bend down", kCtrlPitchBend, 0.0, false, 0.0f},
                          Case{"sustain pedal holds the released note", 64, 1.0, true, 1e-4f}}) {
        SCOPED_TRACE(c.what);
        std::vector<float> moved, still;
        render(c.ctrl, c.value, c.release, moved);
        render(c.ctrl, -1.0, c.release, still);
        ASSERT_EQ(moved.size(), still.size());
        ASSERT_GT(peak(still, 0, kBlock), 1e-3f);
        // Nothing can change before the controller moves; (a bend reaches
        // the output a little ahead of the 64-sample delay of notes).
        for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(moved[i], still[i]) << i;
        float diff = 0.0f;
        for (std::size_t i = 100; i < moved.size(); ++i) diff = std::max(diff, std::fabs(moved[i] - still[i]));
        EXPECT_GT(diff, c.audible);
        if (c.release) {
            // Held by the pedal it sounds on; released, it fades.
            EXPECT_GT(peak(moved, moved.size() - kBlock), 2.0f * peak(still, still.size() - kBlock));
        }
    }
}

// The strongest frequency between lo and hi Hz: a Goertzel scan of the
// Hann-windowed samples in steps of a quarter hertz.
double strongestFrequency(const std::vector<float>& x, double lo, double hi) {
    const std::size_t n = x.size();
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = static_cast<double>(i) / static_cast<double>(n - 1);
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * phase);
        w[i] = x[i] * hann;
    }
    double best = -1.0, bestF = lo;
    for (double f = lo; f <= hi; f += 0.25) {
        const double k = 2.0 * std::cos(2.0 * std::numbers::pi * f / kRate);
        double s1 = 0.0, s2 = 0.0;
        for (const double v : w) {
            const double s0 = v + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
        if (power > best) {
            best = power;
            bestF = f;
        }
    }
    return bestF;
}

// The host's bend and mod wheel, each routed by the patch onto the master
// tune (full scale = 200 cents): a held note's measured pitch moves by the
// routed amount, and only where the patch routes that source.
TEST(Vst3Host, BendAndModWheelMoveThePitchWhereThePatchRoutesThem) {
    REQUIRE_MODULE();
    // A fresh instance's state turned into a plain sound whose only routing
    // is `source` onto the master tune at full depth.
    const auto routedState = [](const char* source) -> std::vector<char> {
        Hosted h;
        MemoryStream saved;
        EXPECT_EQ(h.component->getState(&saved), kResultOk);
        lumo::doc::Diagnostics diagnostics;
        std::optional<lumo::json::Value> doc =
            lumo::json::parse(saved.bytes.data(), saved.bytes.size(), "", diagnostics);
        EXPECT_TRUE(doc.has_value()) << "the state is one JSON document";
        if (!doc) return {};
        lumo::json::Value routing = lumo::json::Value::makeObject();
        routing.set("source", lumo::json::Value::makeString(source));
        routing.set("target", lumo::json::Value::makeString("master_tune"));
        routing.set("depth", lumo::json::Value::makeFloat(1.0f));
        routing.set("scope", lumo::json::Value::makeString("global"));
        lumo::json::Value routings = lumo::json::Value::makeObject();
        routings.set(std::string(source) + ">master_tune", std::move(routing));
        // One voice of one oscillator, so that one pitch stands out.
        lumo::json::Value params = lumo::json::Value::makeObject();
        params.set("osc1_unison", lumo::json::Value::makeNumber(1));
        params.set("osc2_level", lumo::json::Value::makeNumber(0));
        params.set("sub_level", lumo::json::Value::makeNumber(0));
        doc->set("params", std::move(params));
        lumo::json::Value* state = doc->find("state");
        if (state == nullptr) state = &doc->set("state", lumo::json::Value::makeObject());
        state->set("routings", std::move(routings));
        const std::string text = lumo::json::dump(*doc);
        return {text.begin(), text.end()};
    };
    // A held middle C; `ctrl` moves to `value` after five blocks; the last
    // 24,576 samples of the 120 blocks after that.
    const auto render = [&](const char* routed, CtrlNumber ctrl, ParamValue value, std::vector<float>& out) {
        Hosted h;
        ASSERT_TRUE(h.processor && h.controller);
        MemoryStream state;
        state.bytes = routedState(routed);
        ASSERT_EQ(h.component->setState(&state), kResultOk);
        ASSERT_TRUE(h.start());
        auto mapping = query<IMidiMapping>(h.controller.p, kMidiMappingIid);
        ASSERT_TRUE(mapping);
        ParamID id = 0;
        ASSERT_EQ(mapping->getMidiControllerAssignment(0, 0, ctrl, id), kResultOk);
        Events on;
        on.note(true, 0, 60, 0.9f);
        ASSERT_EQ(h.block(&on, nullptr), kResultOk);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(h.block(nullptr, nullptr), kResultOk);
        Changes changes;
        int32 index = 0;
        changes.addParameterData(id, index)->addPoint(100, value, index);
        ASSERT_EQ(h.block(nullptr, &changes), kResultOk);
        for (int i = 0; i < 120; ++i) ASSERT_EQ(h.block(nullptr, nullptr), kResultOk);
        out.assign(h.left.end() - 24576, h.left.end());
    };
    constexpr double kMiddleC = 261.6256;
    struct Case {
        const char* what;
        const char* routed;  // the patch's one routing onto the master tune
        CtrlNumber ctrl;
        ParamValue value;
        double semitones;    // the pitch it should end at, from middle C
    };
    for (const Case& c : {Case{"bend centred", "pitch_bend", kCtrlPitchBend, 0.5, 0.0},
                          Case{"bend up", "pitch_bend", kCtrlPitchBend, 1.0, 2.0},
                          Case{"bend down", "pitch_bend", kCtrlPitchBend, 0.0, -2.0},
                          Case{"mod wheel up", "mod_wheel", 1, 1.0, 2.0},
                          Case{"mod wheel down", "mod_wheel", 1, 0.0, 0.0},
                          Case{"bend where only the wheel is routed", "mod_wheel", kCtrlPitchBend, 1.0, 0.0},
                          Case{"wheel where only the bend is routed", "pitch_bend", 1, 1.0, 0.0}}) {
        SCOPED_TRACE(c.what);
        std::vector<float> out;
        render(c.routed, c.ctrl, c.value, out);
        if (HasFatalFailure()) return;
        ASSERT_GT(peak(out), 1e-3f) << "the note sounds";
        const double expected = kMiddleC * std::pow(2.0, c.semitones / 12.0);
        // Within 1 % (a sixth of a semitone): far from any other answer.
        EXPECT_NEAR(strongestFrequency(out, 180.0, 380.0) / expected, 1.0, 0.01);
    }
}


// A state built from a fresh instance's: one oscillator voice, and
// `velocityBend` the depth of a routing from velocity onto the master tune
// (0: no routing at all), so a note's pitch tells which state plays.
std::vector<char> pitchState(double velocityBend) {
    Hosted h;
    MemoryStream saved;
    EXPECT_EQ(h.component->getState(&saved), kResultOk);
    lumo::doc::Diagnostics diagnostics;
    std::optional<lumo::json::Value> doc = lumo::json::parse(saved.bytes.data(), saved.bytes.size(), "", diagnostics);
    EXPECT_TRUE(doc.has_value());
    if (!doc) return {};
    lumo::json::Value routings = lumo::json::Value::makeObject();
    if (velocityBend != 0.0) {
        lumo::json::Value routing = lumo::json::Value::makeObject();
        routing.set("source", lumo::json::Value::makeString("velocity"));
        routing.set("target", lumo::json::Value::makeString("master_tune"));
        routing.set("depth", lumo::json::Value::makeFloat(static_cast<float>(velocityBend)));
        routing.set("scope", lumo::json::Value::makeString("global"));
        routings.set("velocity>master_tune", std::move(routing));
    }
    lumo::json::Value params = lumo::json::Value::makeObject();
    params.set("osc1_unison", lumo::json::Value::makeNumber(1));
    params.set("osc2_level", lumo::json::Value::makeNumber(0));
    params.set("sub_level", lumo::json::Value::makeNumber(0));
    params.set("arp_enabled", lumo::json::Value::makeNumber(0));
    doc->set("params", std::move(params));
    lumo::json::Value* state = doc->find("state");
    if (state == nullptr) state = &doc->set("state", lumo::json::Value::makeObject());
    state->set("routings", std::move(routings));
    const std::string text = lumo::json::dump(*doc);
    return {text.begin(), text.end()};
}

// A host that keeps loading states while it does not process (300 of them,
// more than the plug-in's hand-over holds at once) hears the last one once
// it processes again: the plug-in passes what waits on at the host's run
// loop and its other main-thread calls, on Linux too.
TEST(Vst3Host, TheLastOfManyStatesLoadedWithoutProcessingPlays) {
    REQUIRE_MODULE();
    const std::vector<char> bent = pitchState(1.0);
    const std::vector<char> plain = pitchState(0.0);
    ASSERT_FALSE(bent.empty() || plain.empty());
    RunLoop loop;
    {
        Hosted h(Wiring::direct, nullptr, &loop);
        ASSERT_TRUE(h.processor && h.controller);
        ASSERT_TRUE(h.start());
        for (int i = 0; i < 2; ++i) ASSERT_EQ(h.block(nullptr, nullptr), kResultOk);
        for (int i = 0; i < 300; ++i) {
            MemoryStream state;
            state.bytes = i == 299 ? plain : bent;
            ASSERT_EQ(h.component->setState(&state), kResultOk) << i;
        }
#if !defined(_WIN32)
        EXPECT_EQ(loop.timers.size(), 1u) << "the plug-in keeps a timer on the host's run loop";
#endif
        // The host plays on, its run loop turning between blocks.
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(h.block(nullptr, nullptr), kResultOk);
            loop.fire();
#if defined(_WIN32)
            ASSERT_TRUE(lumo::ui::test::pumpThreadTimerTicks(1));
#endif
        }
        Events on;
        on.note(true, 0, 60, 0.9f);
        ASSERT_EQ(h.block(&on, nullptr), kResultOk);
        for (int i = 0; i < 120; ++i) ASSERT_EQ(h.block(nullptr, nullptr), kResultOk);
        const std::vector<float> out(h.left.end() - 24576, h.left.end());
        ASSERT_GT(peak(out), 1e-3f) << "the note sounds";
        // Middle C within 1 %: the bent states would play it some two
        // semitones higher.
        EXPECT_NEAR(strongestFrequency(out, 180.0, 380.0) / 261.6256, 1.0, 0.01);
    }
    EXPECT_TRUE(loop.timers.empty()) << "the timer goes with the instance";
}

// With "midi_out" on, the arpeggio leaves on the event output bus at the
// samples its sound does; off, nothing leaves.
TEST(Vst3Host, ArpeggiatedNotesLeaveOnTheEventOutput) {
    REQUIRE_MODULE();
    const auto run = [](bool midiOut) {
        Hosted h;
        std::vector<std::pair<int64_t, Event>> sent;
        EXPECT_TRUE(h.processor && h.controller);
        if (!h.processor || !h.controller) return sent;
        EXPECT_TRUE(h.start());
        const ParamID arp = h.paramIdByTitle(u"Arp On/Off");
        const ParamID out = h.paramIdByTitle(u"MIDI Out");
        EXPECT_NE(arp, 0xFFFFFFFFu);
        EXPECT_NE(out, 0xFFFFFFFFu);
        for (int b = 0; b < 200; ++b) {
            Events in, events;
            Changes changes;
            if (b == 0) {
                int32 index = 0;
                changes.addParameterData(arp, index)->addPoint(0, 1.0, index);
                changes.addParameterData(out, index)->addPoint(0, midiOut ? 1.0 : 0.0, index);
                in.note(true, 10, 60, 0.8f);
                in.note(true, 10, 64, 0.8f);
            }
            EXPECT_EQ(h.block(&in, &changes, nullptr, &events), kResultOk);
            for (const Event& e : events.events) {
                EXPECT_GE(e.sampleOffset, 0);
                EXPECT_LT(e.sampleOffset, kBlock);
                EXPECT_EQ(e.busIndex, 0);
                sent.emplace_back(int64_t{b} * kBlock + e.sampleOffset, e);
            }
        }
        return sent;
    };
    const auto sent = run(true);
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent.front().second.type, Event::kNoteOnEvent);
    EXPECT_EQ(sent.front().first, 10 + 64) << "the first step leaves with its sound, 64 samples on";
    for (const auto& [at, e] : sent) {
        const int16 pitch = e.type == Event::kNoteOnEvent ? e.noteOn.pitch : e.noteOff.pitch;
        EXPECT_TRUE(pitch == 60 || pitch == 64) << pitch;
        if (e.type == Event::kNoteOnEvent) {
            EXPECT_GT(e.noteOn.velocity, 0.0f);
        }
    }
    EXPECT_TRUE(run(false).empty());
}

// Loading the host's own state is no change the host must be told of.
TEST(Vst3Host, AStateLoadDoesNotMarkTheProjectChanged) {
    REQUIRE_MODULE();
    Handler handler;
    Hosted h(Wiring::direct, &handler);
    ASSERT_TRUE(h.controller);
    MemoryStream state;
    state.bytes = pitchState(0.5);
    ASSERT_FALSE(state.bytes.empty());
    EXPECT_GT(handler.secondAsked, 0) << "the plug-in looks for the handler's changed mark";
    ASSERT_EQ(h.component->setState(&state), kResultOk);
    EXPECT_EQ(handler.dirtyMarks(), 0);
}

// --- the editor view (Windows) ------------------------------------------------------------

#if defined(_WIN32)

using lumo::ui::test::deliver;
using lumo::ui::test::HostWindow;
using lumo::ui::test::pumpFrames;
using lumo::ui::test::pumpThreadTimerTicks;

// The host's frame: remembers what the view asked for.
class Frame final : public HostObject<IPlugFrame> {
public:
    Frame() : HostObject(kPlugFrameIid) {}
    tresult resizeView(IPlugView*, ViewRect* size) override {
        asked.push_back(*size);
        return kResultOk;
    }
    std::vector<ViewRect> asked;
};

bool sameSize(const ViewRect& r, int32 w, int32 h) { return r.right - r.left == w && r.bottom - r.top == h; }

TEST(Vst3HostEditor, EmbedsThePluginsWindowAgainAndAgain) {
    REQUIRE_MODULE();
    Hosted h;
    ASSERT_TRUE(h.controller);
    HostWindow host(1300, 1000);
    ASSERT_NE(host.hwnd, nullptr);
    EXPECT_EQ(h.controller->createView("other"), nullptr);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Ptr<IPlugView> view(h.controller->createView(kEditorViewName));
        ASSERT_TRUE(view);
        // One GUI per instance: no second view while this one lives.
        EXPECT_EQ(h.controller->createView(kEditorViewName), nullptr);
        EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
        EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultFalse);
        EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);

        // A fixed size: other sizes are turned back to it, and only it is taken.
        ViewRect size{};
        ASSERT_EQ(view->getSize(&size), kResultOk);
        EXPECT_TRUE(sameSize(size, 1200, 860));
        EXPECT_EQ(view->canResize(), kResultFalse);
        ViewRect asked{10, 20, 510, 420};
        EXPECT_EQ(view->checkSizeConstraint(&asked), kResultTrue);
        EXPECT_EQ(asked.left, 10);
        EXPECT_TRUE(sameSize(asked, 1200, 860));
        EXPECT_EQ(view->onSize(&size), kResultOk);
        ViewRect other{0, 0, 640, 480};
        EXPECT_EQ(view->onSize(&other), kResultFalse);

        Frame frame;
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        ASSERT_EQ(view->attached(host.hwnd, kPlatformTypeHWND), kResultOk);
        EXPECT_EQ(view->attached(host.hwnd, kPlatformTypeHWND), kResultFalse);
        const HWND child = host.child();
        ASSERT_NE(child, nullptr) << "the editor window sits in the host's window";
        EXPECT_TRUE(IsWindowVisible(child));
        ASSERT_TRUE(pumpFrames(child, 3)) << "the editor draws no frames";

        // The host's display scale: the view grows and asks the frame for it.
        auto scaling = query<IPlugViewContentScaleSupport>(view.p, kPlugViewContentScaleSupportIid);
        ASSERT_TRUE(scaling);
        EXPECT_NE(scaling->setContentScaleFactor(std::nanf("")), kResultOk);
        ASSERT_EQ(scaling->setContentScaleFactor(1.5f), kResultOk);
        ASSERT_EQ(view->getSize(&size), kResultOk);
        EXPECT_TRUE(sameSize(size, 1800, 1290));
        ASSERT_FALSE(frame.asked.empty());
        EXPECT_TRUE(sameSize(frame.asked.back(), 1800, 1290));
        ASSERT_TRUE(pumpFrames(host.child(), 3));
        ASSERT_EQ(scaling->setContentScaleFactor(1.0f), kResultOk);
        ASSERT_TRUE(pumpFrames(host.child(), 2));

        ASSERT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(host.child(), nullptr) << "removed leaves no window behind";
        EXPECT_EQ(view->removed(), kResultFalse);
        EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    }

    // An instance terminated while its view is still attached takes the
    // window down; the host's late release of the view is harmless.
    Ptr<IPlugView> view(h.controller->createView(kEditorViewName));
    ASSERT_TRUE(view);
    ASSERT_EQ(view->attached(host.hwnd, kPlatformTypeHWND), kResultOk);
    ASSERT_NE(host.child(), nullptr);
    ASSERT_TRUE(pumpFrames(host.child(), 2));
    ASSERT_EQ(h.component->terminate(), kResultOk);
    h.component->initialize(&h.app);  // Hosted terminates once more at the end
    EXPECT_EQ(host.child(), nullptr);
    EXPECT_EQ(view->removed(), kResultFalse);
    ViewRect size{};
    EXPECT_NE(view->getSize(&size), kResultOk);
}

// A frame that answers the view's resize request as hosts do: at once, by
// calling the view's onSize with the size asked for, or by refusing.
class AnsweringFrame final : public HostObject<IPlugFrame> {
public:
    AnsweringFrame() : HostObject(kPlugFrameIid) {}
    tresult resizeView(IPlugView* view, ViewRect* size) override {
        asked.push_back(*size);
        if (!accept) return kResultFalse;
        sizedBack = view->onSize(size);
        return kResultTrue;
    }
    bool accept = true;
    tresult sizedBack = kNotImplemented;
    std::vector<ViewRect> asked;
};

// A scale change of an open view asks the frame for the size at that scale;
// the view takes it when the frame resizes it, and keeps its size and scale
// when the frame refuses. Other sizes stay refused all along.
TEST(Vst3HostEditor, AScaleChangeAsksTheFrameWhichResizesOrRefuses) {
    REQUIRE_MODULE();
    Hosted h;
    ASSERT_TRUE(h.controller);
    HostWindow host(2000, 1400);
    Ptr<IPlugView> view(h.controller->createView(kEditorViewName));
    ASSERT_TRUE(view);
    AnsweringFrame frame;
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(view->attached(host.hwnd, kPlatformTypeHWND), kResultOk);
    ASSERT_NE(host.child(), nullptr);
    ASSERT_TRUE(pumpFrames(host.child(), 2));
    auto scaling = query<IPlugViewContentScaleSupport>(view.p, kPlugViewContentScaleSupportIid);
    ASSERT_TRUE(scaling);
    const struct {
        const char* what;
        float scale;
        bool accept;
        tresult result;
        int32 width, height;  // asked for
        int32 afterWidth, afterHeight;
    } cases[] = {
        {"the frame resizes", 1.5f, true, kResultOk, 1800, 1290, 1800, 1290},
        {"the frame refuses", 2.0f, false, kResultFalse, 2400, 1720, 1800, 1290},
        {"back to 1", 1.0f, true, kResultOk, 1200, 860, 1200, 860},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frame.asked.clear();
        frame.accept = c.accept;
        frame.sizedBack = kNotImplemented;
        EXPECT_EQ(scaling->setContentScaleFactor(c.scale), c.result);
        ASSERT_EQ(frame.asked.size(), 1u);
        EXPECT_TRUE(sameSize(frame.asked[0], c.width, c.height));
        if (c.accept) {
            EXPECT_EQ(frame.sizedBack, kResultOk) << "onSize with the size asked for";
        }
        ViewRect size{};
        ASSERT_EQ(view->getSize(&size), kResultOk);
        EXPECT_TRUE(sameSize(size, c.afterWidth, c.afterHeight));
        RECT client{};
        GetClientRect(host.child(), &client);
        EXPECT_EQ(client.right - client.left, c.afterWidth);
        EXPECT_EQ(client.bottom - client.top, c.afterHeight);
        ViewRect other{0, 0, c.afterWidth - 1, c.afterHeight};
        EXPECT_EQ(view->onSize(&other), kResultFalse);
        ViewRect asked{0, 0, 300, 200};
        EXPECT_EQ(view->checkSizeConstraint(&asked), kResultTrue);
        EXPECT_TRUE(sameSize(asked, c.afterWidth, c.afterHeight));
        ASSERT_TRUE(pumpFrames(host.child(), 1));
    }
    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
}

// Mouse input as the system delivers it to the editor's window, with the
// cursor placed there too (the UI library may also read the cursor).
void mouse(HWND child, UINT message, int x, int y) {
    POINT screen{x, y};
    ClientToScreen(child, &screen);
    SetCursorPos(screen.x, screen.y);
    PostMessageW(child, message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(x, y));
}

// A drag on the volume knob of the real editor reaches the host's handler as
// one edit: begin, the values, end, all for that parameter and on the host's
// thread, whether the instance plays (its edits leave through process) or
// is not active (they leave through the plug-in's flush).
TEST(Vst3HostEditor, ADragReachesTheHandlerAsOneEdit) {
    REQUIRE_MODULE();
    // One frame window for both instances, as a host keeps its window while
    // it swaps what plays in it.
    HostWindow host(1300, 1000);
    ASSERT_NE(host.hwnd, nullptr);
    for (const bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "inactive");
        Handler handler;
        Hosted h(Wiring::direct, &handler);
        ASSERT_TRUE(h.controller);
        if (playing) {
            ASSERT_TRUE(h.start());
        }
        // The host's message loop, with an audio block after each round of
        // messages while playing.
        const auto block = [&] {
            if (playing) h.block(nullptr, nullptr);
        };
        Ptr<IPlugView> view(h.controller->createView(kEditorViewName));
        ASSERT_TRUE(view);
        ASSERT_EQ(view->attached(host.hwnd, kPlatformTypeHWND), kResultOk);
        const HWND child = host.child();
        ASSERT_NE(child, nullptr);
        ASSERT_TRUE(pumpFrames(child, 3, block));
        // Mouse input handled by the editor, then the edits it made carried to
        // the handler: they leave through a block (playing) or the
        // instance's flush, and reach the handler at the instance's service
        // timer, which has ticked twice after the frames.
        const auto send = [&](UINT message, int mx, int my) {
            mouse(child, message, mx, my);
            ASSERT_TRUE(deliver(child, 3, block));
            ASSERT_TRUE(pumpThreadTimerTicks(2, block));
        };
        RECT client{};
        GetClientRect(child, &client);
        const int w = client.right - client.left, ht = client.bottom - client.top;
        const ParamID volume = h.paramIdByTitle(u"Master Volume");
        ASSERT_NE(volume, 0xFFFFFFFFu);
        handler.calls.clear();
        // The knob sits left in the master panel at the bottom right; its
        // exact place belongs to the strip: press around the middle of the
        // panel's first cell until an edit begins. The drag goes down (a new
        // instance's volume is at the top of its range).
        bool pressed = false;
        int x = 0, y = 0;
        for (int dy = 0; dy <= 24 && !pressed; dy += 4) {
            x = w * 980 / 1200;
            y = ht * 786 / 860 + dy;
            send(WM_MOUSEMOVE, x, y);
            send(WM_LBUTTONDOWN, x, y);
            send(WM_MOUSEMOVE, x, y + 20);
            send(WM_MOUSEMOVE, x, y + 40);
            if (HasFatalFailure()) return;
            pressed = std::any_of(handler.calls.begin(), handler.calls.end(),
                                  [](const Handler::Call& c) { return c.kind == 'b'; });
            if (!pressed) {
                send(WM_LBUTTONUP, x, y + 40);
                handler.calls.clear();
            }
        }
        ASSERT_TRUE(pressed) << "no knob took the drag";
        send(WM_LBUTTONUP, x, y + 40);
        if (HasFatalFailure()) return;
        ReleaseCapture();

        const std::vector<Handler::Call>& calls = handler.calls;
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls.front().kind, 'b');
        EXPECT_EQ(calls.front().id, volume);
        EXPECT_EQ(calls.back().kind, 'e');
        EXPECT_EQ(calls.back().id, volume);
        int performed = 0;
        for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
            EXPECT_EQ(calls[i].kind, 'p') << i;
            EXPECT_EQ(calls[i].id, volume) << i;
            ++performed;
        }
        ASSERT_GT(performed, 0);
        const ParamValue last = calls[calls.size() - 2].value;
        EXPECT_LT(last, 1.0) << "the drag down lowered the volume";
        EXPECT_GE(last, 0.0);
        EXPECT_NEAR(h.controller->getParamNormalized(volume), last, 1e-6) << "the host's last value is the one playing";
        ASSERT_EQ(view->removed(), kResultOk);
    }
}

// A step to the next or previous preset with the arrows by the preset's name
// in the editor's header (or an undo with the button beside them) changes the
// sound behind the host's back: the host is told to re-read the values (and
// hears of no edit), and what it reads is the new sound.
TEST(Vst3HostEditor, APresetStepAsksTheHostToReReadValues) {
    REQUIRE_MODULE();
    Handler handler;
    Hosted h(Wiring::direct, &handler);
    ASSERT_TRUE(h.controller);
    HostWindow host(1300, 1000);
    ASSERT_NE(host.hwnd, nullptr);
    Ptr<IPlugView> view(h.controller->createView(kEditorViewName));
    ASSERT_TRUE(view);
    ASSERT_EQ(view->attached(host.hwnd, kPlatformTypeHWND), kResultOk);
    const HWND child = host.child();
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(pumpFrames(child, 3));
    // A click handled by the editor, and what it asked of the host carried to
    // the handler at the instance's service timer.
    const auto send = [&](UINT message, int mx, int my) {
        mouse(child, message, mx, my);
        ASSERT_TRUE(deliver(child));
        ASSERT_TRUE(pumpThreadTimerTicks(2));
    };
    const auto values = [&] {
        std::vector<ParamValue> v;
        for (int32 i = 0; i < kOwnParams; ++i) {
            ParameterInfo info{};
            if (h.controller->getParameterInfo(i, info) == kResultOk)
                v.push_back(h.controller->getParamNormalized(info.id));
        }
        return v;
    };
    const std::vector<ParamValue> before = values();
    handler.calls.clear();
    // The arrows sit right of the name plate's fixed room: try along the
    // header's first row there until a restart comes.
    for (int x = 440; x <= 540 && handler.restarts(kParamValuesChanged) == 0; x += 6) {
        send(WM_MOUSEMOVE, x, 38);
        send(WM_LBUTTONDOWN, x, 38);
        send(WM_LBUTTONUP, x, 38);
        if (HasFatalFailure()) return;
    }
    ReleaseCapture();
    ASSERT_EQ(handler.restarts(kParamValuesChanged), 1) << "no preset arrow took the click";
    for (const Handler::Call& c : handler.calls) EXPECT_TRUE(c.kind == 'r' || c.kind == 'd') << "a load is no edit";
    EXPECT_EQ(handler.dirtyMarks(), 1) << "the project is marked changed once";
    EXPECT_NE(values(), before) << "the host reads the new sound";
    ASSERT_EQ(view->removed(), kResultOk);
}

#endif

} // namespace
} // namespace orvanta::vst3::vst3_host_test
