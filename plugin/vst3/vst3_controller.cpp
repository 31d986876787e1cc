// The controller face of a component: parameters with their CLAP ranges and
// texts, the hidden MIDI controller parameters, and the host's handler.
#include "plugin/vst3/vst3_instance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace orvanta::vst3 {

// Identity, reference count and lifetime are the owner's: these five calls only forward, so a
// reference taken here counts on owner_. The calls that take a parameter id sort it two ways:
// midiParamIndex gives 0 or more for a hidden MIDI parameter, whose value the owner keeps, and
// paramById finds the plug-in's own, which are read and written through CLAP. Values cross to the
// host normalized and to the plug-in in its plain range.
tresult Controller::queryInterface(const TUID iid, void** obj) noexcept { return owner_.queryInterface(iid, obj); }
uint32 Controller::addRef() noexcept { return owner_.addRef(); }
uint32 Controller::release() noexcept { return owner_.release(); }
tresult Controller::initialize(FUnknown* context) noexcept { return owner_.initialize(context); }
tresult Controller::terminate() noexcept { return owner_.terminate(); }

// The plug-in's parameters come first and the MIDI ones follow: with 10 of its own, index 10 is
// MIDI parameter 0. getParameterInfo relies on this order.
int32 Controller::getParameterCount() noexcept {
    return owner_.plugin() != nullptr ? static_cast<int32>(owner_.paramCount() + kMidiParamCount) : 0;
}

tresult Controller::getParameterInfo(int32 index, ParameterInfo& info) noexcept {
    // Negative indices must go before the casts to unsigned below, which would turn them into huge
    // ones.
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
    // Id and stepping come from the stored entry, range and texts from get_info, so both must list
    // the parameters in the same order.
    const Instance::Param& p = owner_.paramAt(static_cast<uint32_t>(index));
    info = ParameterInfo{};
    info.id = p.vstId;
    copyUtf8ToUtf16(clap.name, info.title, 128);
    copyUtf8ToUtf16(clap.name, info.shortTitle, 128);
    info.units[0] = 0;
    info.stepCount = stepCountOf(clap.min_value, clap.max_value, p.stepped);
    // VST3 wants the default normalized, while CLAP declares it in the plain range.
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
    // A MIDI id with a null string or a non-finite value drops through to the plug-in's lookup,
    // where the null string is refused. The finite check comes before the value is turned into a
    // whole step.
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
    // The plug-in knows the parameter by its CLAP id and expects the plain value, so both are
    // translated first.
    if (!owner_.params()->value_to_text(owner_.plugin(), p->clapId, plain, text, sizeof text)) return kResultFalse;
    copyUtf8ToUtf16(text, string, 128);
    return kResultOk;
}

tresult Controller::getParamValueByString(ParamID id, TChar* string, ParamValue& normalized) noexcept {
    const Instance::Param* p = owner_.paramById(id);
    // A null p passes only for a MIDI id, and that branch returns before p is dereferenced.
    if ((p == nullptr && midiParamIndex(id) < 0) || string == nullptr || owner_.plugin() == nullptr)
        return kInvalidArgument;
    // Building the string can throw, and an exception leaving a noexcept function would end the
    // process.
    try {
        const std::string text = utf16ToUtf8(string, 128);
        if (const int32_t midi = midiParamIndex(id); midi >= 0) {
            const std::optional<double> v = leadingNumber(text);
            if (!v) return kResultFalse;
            // Typed fractions go to the nearest step, 64.6 to 65, before normalizing. The output
            // is left untouched when the text holds no number.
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
    // The plain value of a MIDI parameter is its step number. An id known to neither side gives
    // 0.0.
    if (const int32_t midi = midiParamIndex(id); midi >= 0)
        return static_cast<double>(normalizedToStep(normalized, midiParamSteps(static_cast<uint32_t>(midi))));
    const Instance::Param* p = owner_.paramById(id);
    return p != nullptr ? normalizedToPlain(normalized, p->min, p->max, p->stepped) : 0.0;
}

ParamValue Controller::plainParamToNormalized(ParamID id, ParamValue plain) noexcept {
    // The inverse of normalizedParamToPlain, with 0 to the step count as the plain range.
    if (const int32_t midi = midiParamIndex(id); midi >= 0)
        return plainToNormalized(plain, 0.0, midiParamSteps(static_cast<uint32_t>(midi)), true);
    const Instance::Param* p = owner_.paramById(id);
    return p != nullptr ? plainToNormalized(plain, p->min, p->max, p->stepped) : 0.0;
}

ParamValue Controller::getParamNormalized(ParamID id) noexcept {
    // Hosts poll values on their main thread: the plug-in's waiting changes
    // go on from here too.
    owner_.mainThreadEntry();
    // The owner keeps MIDI values already normalized, so no conversion follows.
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
        // NaN would pass through std::clamp unchanged, so it is refused first. Infinities are
        // refused as well, while a finite 1.2 is stored as 1.0.
        if (!std::isfinite(value)) return kInvalidArgument;
        owner_.setMidiValue(static_cast<uint32_t>(midi), std::clamp(value, 0.0, 1.0));
        return kResultOk;
    }
    const Instance::Param* p = owner_.paramById(id);
    if (p == nullptr || !std::isfinite(value)) return kInvalidArgument;
    // CLAP allows a flush from the main thread only while the plug-in is inactive. The host gets
    // success here although the plug-in's value has not changed yet.
    if (owner_.active()) return kResultOk;
    clap_event_param_value_t e{};
    e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = p->clapId;
    // In CLAP, -1 for note, port, channel and key is a wildcard: the value applies to the whole
    // parameter, not to one voice.
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.value = normalizedToPlain(value, p->min, p->max, p->stepped);
    // An event list of exactly one entry. The callbacks get only the list pointer and cast it back
    // to One, so list must stay the first member, and the lambdas must capture nothing to convert
    // to C function pointers. It lives on the stack, for the length of the flush.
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
    // Stored before the restart call, since the host may call back into this controller from
    // within it. A null handler replaces the old one and triggers no re-read.
    owner_.setHandler(handler);
    if (handler != nullptr && owner_.plugin() != nullptr) handler->restartComponent(kParamValuesChanged);
    return kResultOk;
}

tresult Controller::getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber ctrl, ParamID& id) noexcept {
    // The bounds keep the ids apart: a controller number at or past kCountCtrlNumber would land on
    // the next channel's range.
    if (busIndex != 0 || channel < 0 || channel >= static_cast<int16>(kMidiChannels) || ctrl < 0 ||
        ctrl >= kCountCtrlNumber || owner_.plugin() == nullptr)
        return kResultFalse;
    // Each channel takes a block of kCountCtrlNumber ids: channel 2, controller 7 is
    // kMidiParamBase + 2 * kCountCtrlNumber + 7.
    id = kMidiParamBase + static_cast<ParamID>(channel) * static_cast<ParamID>(kCountCtrlNumber) +
         static_cast<ParamID>(ctrl);
    return kResultOk;
}

} // namespace orvanta::vst3
