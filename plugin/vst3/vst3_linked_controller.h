/*
 * Acts as the edit controller of a component that is a separate object, and keeps no parameter
 * values itself: calls go through face() to the Controller inside the linked Instance, or get a
 * neutral answer while there is no link. A link starts in connect(), when the peer answers the
 * module's own interface id, or in notify(), when a message carries the component's address. Both
 * end in link(), which takes over one reference. The host's handler may arrive before or after the
 * link, so it is stored here and passed on in either case. unlink() takes all of this back.
 */
#pragma once
#include "plugin/vst3/vst3_instance.h"

namespace orvanta::vst3 {

// The controller class. It serves the component it is linked to through that
// component's Controller; before the link (and after the host disconnects
// the two) it has no parameters and no view.
class LinkedController final : public IEditController, public IMidiMapping, public IConnectionPoint {
public:
    tresult queryInterface(const TUID iid, void** obj) noexcept override {
        // Each interface is a separate base with its own address, so the cast must name the very
        // base the caller will use. FUnknown is answered through IEditController, which gives the
        // object one identity whichever face is asked.
        return answerQuery(
            *this, iid, obj,
            {{{kFUnknownIid, kPluginBaseIid, kEditControllerIid, kControllerLinkIid},
              static_cast<IEditController*>(this)},
             {{kMidiMappingIid}, static_cast<IMidiMapping*>(this)},
             {{kConnectionPointIid}, static_cast<IConnectionPoint*>(this)}});
    }
    uint32 addRef() noexcept override { return refs_.add(); }
    // The destructor is private, so an object ends only here, when the count that began at one for
    // the creator reaches zero.
    uint32 release() noexcept override { return refs_.release([this] { delete this; }); }

    // --- IPluginBase ---
    tresult initialize(FUnknown*) noexcept override { return kResultOk; }
    tresult terminate() noexcept override {
        // Lets go of the component only; the peer and the handler stay referenced until they are
        // replaced, disconnected or the object is destroyed.
        unlink();
        return kResultOk;
    }

    // --- IEditController ---
    // The values live in the component's plug-in: its state is all there is.
    // Hosts hand the component's state over once they have listed the
    // parameters (after connecting, and after every state load): the values
    // they list it with are to be read again then.
    tresult setComponentState(IBStream*) noexcept override {
        // The stream itself is not read. Without a link, a handler or a plug-in there is nothing
        // to read again, and the call still succeeds.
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
        // Unlinked, both conversions hand the value back unchanged, since no range is known.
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
        // The new reference is taken before the old one is dropped: if the host sets the same
        // handler again and ours is its last reference, the other order would destroy it. Null
        // simply clears the handler.
        if (handler != nullptr) handler->addRef();
        if (handler_ != nullptr) handler_->release();
        handler_ = handler;
        // Before a link the handler is only stored; link() passes it on later.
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
        // The peer is kept even if it turns out not to be the component itself: a proxy's link
        // comes later through notify(), and disconnect() compares against this pointer.
        other->addRef();
        peer_ = other;
        void* component = nullptr;
        // The answer is taken as an IComponent pointer and cast down from there; going from void*
        // straight to Instance* would skip the address adjustment that several bases can need. The
        // reference that came with the answer passes to link().
        if (other->queryInterface(kComponentLinkIid.bytes, &component) == kResultOk && component != nullptr)
            link(static_cast<Instance*>(static_cast<IComponent*>(component)));
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint* other) noexcept override {
        // Only the peer given to connect() can end the connection; a second disconnect finds peer_
        // null and is refused.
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
        // The size must match exactly, because the copy below reads a whole pointer-sized integer.
        if (attributes == nullptr || attributes->getBinary(kLinkAttribute, data, size) != kResultOk ||
            data == nullptr || size != sizeof(std::uintptr_t))
            return kResultFalse;
        std::uintptr_t address = 0;
        // Copied rather than read through a cast pointer, as the attribute's bytes need not be
        // aligned for an integer.
        std::memcpy(&address, data, sizeof address);
        // The address is not dereferenced here. A non-null result brings a reference, which link()
        // takes over.
        Instance* instance = Instance::acquireLive(reinterpret_cast<const void*>(address));
        if (instance == nullptr) return kResultFalse;
        link(instance);
        return kResultOk;
    }

    // Serves `instance` from now on, taking over the caller's reference to it.
    void link(Instance* instance) noexcept {
        // Happens when a component is announced twice, for example directly and by message. The
        // link already holds one reference, so the second is given back.
        if (instance == linked_) {
            instance->release();
            return;
        }
        // The old component loses the handler and its reference before the new one is stored, so
        // at most one component is served at a time.
        unlink();
        linked_ = instance;
        if (handler_ != nullptr) face().setComponentHandler(handler_);
    }

private:
    ~LinkedController() {
        // Must come before the handler's release: unlink() looks at handler_ to decide whether the
        // component has to forget it.
        unlink();
        if (peer_ != nullptr) peer_->release();
        if (handler_ != nullptr) handler_->release();
    }
    // Requires linked_ to be non-null; callers test it first.
    Controller& face() { return linked_->controllerFace(); }
    void unlink() noexcept {
        if (linked_ == nullptr) return;
        // The component can outlive this controller through other references, so it must drop the
        // handler before the link ends.
        if (handler_ != nullptr) face().setComponentHandler(nullptr);
        linked_->release();
        linked_ = nullptr;
    }

    RefCount refs_;
    Instance* linked_ = nullptr;           // referenced
    IConnectionPoint* peer_ = nullptr;     // referenced
    IComponentHandler* handler_ = nullptr; // referenced
};

} // namespace orvanta::vst3
