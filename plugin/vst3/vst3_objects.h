#pragma once
// What the module's objects share: the CLAP plug-in they are made over, the
// class ids derived from its id, the interface ids by which a component and a
// controller recognise each other, reference counting and queryInterface.
#include "plugin/clap/clap_abi.h"
#include "plugin/vst3/vst3_abi.h"
#include "plugin/vst3/vst3_support.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>

extern "C" const clap_plugin_entry_t clap_entry;

namespace orvanta::vst3 {

inline const clap_plugin_factory_t* clapFactory() {
    return static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
}

inline const clap_plugin_descriptor_t* clapDescriptor() {
    const clap_plugin_factory_t* f = clapFactory();
    if (f == nullptr || f->get_plugin_count(f) == 0) return nullptr;
    return f->get_plugin_descriptor(f, 0);
}

inline const Uid& classId() {
    static const Uid id = [] {
        const clap_plugin_descriptor_t* d = clapDescriptor();
        return classIdForClapId(d != nullptr ? d->id : "");
    }();
    return id;
}

// The controller's class id: the same derivation from the CLAP id with a
// suffix, so it too stays the same across builds and platforms.
inline const Uid& controllerClassId() {
    static const Uid id = [] {
        const clap_plugin_descriptor_t* d = clapDescriptor();
        return classIdForClapId(std::string(d != nullptr ? d->id : "") + "#controller");
    }();
    return id;
}

// A class id for the host's noexcept calls: null when working it out ran out
// of memory (the next call tries again).
inline const Uid* classIdOrNull(bool controller) noexcept {
    try {
        return controller ? &controllerClassId() : &classId();
    } catch (...) {
        return nullptr;
    }
}

// Interface ids only this module answers to: with them a component and a
// controller the host connects directly recognise each other.
inline constexpr Uid kComponentLinkIid = makeUid(0x6F72766E, 0x7461436F, 0x6D706F6E, 0x656E7431);
inline constexpr Uid kControllerLinkIid = makeUid(0x6F72766E, 0x74614374, 0x726C4C69, 0x6E6B3031);
// Through a host's proxies the component sends this message instead; its
// attribute carries the component's address, which the controller accepts
// only when it names a live component of this module.
inline constexpr char kLinkMessageId[] = "orvanta.component";
inline constexpr char kLinkAttribute[] = "address";

inline void copyText(char* out, std::size_t capacity, const char* text) {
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

} // namespace orvanta::vst3
