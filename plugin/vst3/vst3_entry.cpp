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
//
// Here: the factory and the module's entry points. Beside it: the component
// (vst3_instance.h, .cpp) and its blocks (vst3_process.cpp), its controller
// face (vst3_controller.cpp) and the controller class that links to it
// (vst3_linked_controller.h), the editor view (vst3_editor_view.cpp), the
// hidden MIDI controller parameters (vst3_midi_params.h) and what all the
// objects share (vst3_objects.h).
#include "plugin/vst3/vst3_abi.h"
#include "plugin/vst3/vst3_instance.h"
#include "plugin/vst3/vst3_linked_controller.h"
#include "plugin/vst3/vst3_objects.h"
#include "plugin/vst3/vst3_support.h"

#include <atomic>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace orvanta::vst3 {
namespace {

constexpr char kSdkVersion[] = "VST 3.7.9";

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
