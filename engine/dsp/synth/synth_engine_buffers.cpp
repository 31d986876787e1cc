// SynthEngine: the long buffers of the units a patch may leave switched off
// (module_buffers.h), held from the first prepare or installed on demand.
#include "engine/dsp/synth/synth_engine_parts.h"

#include <utility>

namespace lumo::dsp {

// On the system's zeroed pages, like the voices themselves.
struct VoiceGeneratorBank : OnLargePages {
    // One entry per voice index. voiceGenerators hands out pointers into this array, so the bank
    // must outlive each voice's attachment to it.
    std::array<VoiceGenerators, SynthEngine::kVoiceCount> voices;
};

// Defined after the bank's full type, since deleting through a pointer to an incomplete type would
// skip the destructor.
void VoiceGeneratorBankDeleter::operator()(VoiceGeneratorBank* bank) const noexcept { delete bank; }

// Does the heap work for a plan, so that installModuleBuffers only has to swap and move. Buffers
// come out zeroed, in the order of lengths, and a bank already in the set is kept.
void ModuleBufferSet::allocate() {
    buffers.resize(lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i) buffers[i].assign(lengths[i], 0.0f);
    if ((modules & kGeneratorBuffers) != 0 && generators == nullptr) generators.reset(new VoiceGeneratorBank);
}

VoiceGenerators* SynthEngine::voiceGenerators(std::uint32_t index) {
    return generators_ != nullptr && index < generators_->voices.size() ? &generators_->voices[index] : nullptr;
}

// Creates or frees the bank to match its bit in moduleBuffers_. It does not touch the voices'
// pointers into the bank; attaching them is a separate step.
void SynthEngine::holdGenerators() {
    const bool held = (moduleBuffers_ & kGeneratorBuffers) != 0;
    if (held && generators_ == nullptr)
        generators_.reset(new VoiceGeneratorBank);
    else if (!held)
        generators_.reset();
}

// The order of visits is a contract: planning records lengths in it, and installing matches
// buffers to units by position alone. With delay and stutter asked for, positions 0 to 3 are the
// delay's and 4 and 5 the stutter's. The generator bank is not visited, so callers handle it
// apart.
template <class Self, class Fn>
void SynthEngine::forEachModuleBuffer(Self& self, std::uint32_t modules, Fn&& fn) {
    auto& chain = self.effects;
    if ((modules & kDelayBuffers) != 0) {
        const auto line = static_cast<std::size_t>(chain.delay.lineLength);
        const auto slice = static_cast<std::size_t>(chain.delay.capacity + chain.delay.fadeMaximum);
        fn(kDelayBuffers, chain.delay.lineLeft, line);
        fn(kDelayBuffers, chain.delay.lineRight, line);
        fn(kDelayBuffers, chain.delay.repeatLeft, slice);
        fn(kDelayBuffers, chain.delay.repeatRight, slice);
    }
    if ((modules & kStutterBuffers) != 0) {
        const auto capture = static_cast<std::size_t>(chain.stutter.capacity + chain.stutter.fadeLength);
        fn(kStutterBuffers, chain.stutter.captureLeft, capture);
        fn(kStutterBuffers, chain.stutter.captureRight, capture);
    }
    if ((modules & kTextureBuffers) != 0)
        for (auto& v : self.voices) fn(kTextureBuffers, v.texture.textureRing, v.texture.ringLength);
    // Lengths here follow each filter's own rate, so a plan made before a rate change may no
    // longer fit.
    if ((modules & kCombBuffers) != 0)
        for (auto& v : self.voices)
            for (auto& f : v.filters)
                fn(kCombBuffers, f.combLine, static_cast<std::size_t>(MultimodeFilter::combLengthFor(f.rate)));
    if ((modules & kStringBuffers) != 0)
        for (auto& v : self.voices)
            for (auto& s : v.strings) fn(kStringBuffers, s.line, KarplusStrong::lineLengthFor(s.rate));
}

void SynthEngine::holdModuleBuffers() {
    const auto held = [this](std::uint32_t module) { return (moduleBuffers_ & module) != 0; };
    effects.delay.buffersHeld = held(kDelayBuffers);
    effects.stutter.buffersHeld = held(kStutterBuffers);
    for (Voice& v : voices) {
        v.texture.buffersHeld = held(kTextureBuffers);
        for (MultimodeFilter& f : v.filters) f.combLineHeld = held(kCombBuffers);
        for (KarplusStrong& s : v.strings) s.lineHeld = held(kStringBuffers);
    }
}

// Changes only the masks: no buffer is allocated or freed here, and the units' held flags stay as
// they were until holdModuleBuffers runs.
void SynthEngine::setModuleBuffersOnDemand(bool on) {
    moduleBuffersOnDemand_ = on;
    moduleBuffers_ = on ? 0u : kAllModuleBuffers;
    missedModuleBuffers_ = 0;
    effects.missedBuffers = 0;
}

std::uint32_t SynthEngine::wantedModuleBuffers(const float* values, const RowMask& alsoMoved,
                                               bool alsoScripted) const {
    // Rows that a routing or a knob motion targets count as moved whatever their present value,
    // because playing can change them.
    RowMask moved = alsoMoved;
    for (const ModRouting& r : modMatrix_.routings) moved.set(r.target);
    for (const KnobMotionTrack& t : knobMotions_) moved.set(t.param);
    return moduleBuffersFor(
        [this, values](int row) { return values != nullptr ? values[row] : params[static_cast<std::size_t>(row)].value; },
        [&moved](int row) { return moved.test(static_cast<std::uint32_t>(row)); },
        alsoScripted || !scriptSource().empty());
}

// Reading clears both records, so a miss is reported once. Modules that have been installed since
// the miss are masked out.
std::uint32_t SynthEngine::takeMissedModuleBuffers() {
    const std::uint32_t missed = (missedModuleBuffers_ | effects.missedBuffers) & ~moduleBuffers_;
    missedModuleBuffers_ = 0;
    effects.missedBuffers = 0;
    return missed;
}

std::size_t SynthEngine::moduleBufferBytes() const {
    std::size_t bytes = 0;
    forEachModuleBuffer(
        *this, kAllModuleBuffers,
        [&bytes](std::uint32_t, const std::vector<float>& buffer, std::size_t) { bytes += buffer.capacity() * sizeof(float); });
    // Added by hand because forEachModuleBuffer does not visit the bank.
    if (generators_ != nullptr) bytes += sizeof(VoiceGeneratorBank);
    return bytes;
}

ModuleBufferSet SynthEngine::planModuleBuffers(std::uint32_t modules) const {
    return planModuleBuffers(modules, moduleBuffers_);
}

ModuleBufferSet SynthEngine::planModuleBuffers(std::uint32_t modules, std::uint32_t held) const {
    ModuleBufferSet set;
    // Held modules are dropped because installing refuses any overlap. Asking for delay and
    // stutter with delay held leaves stutter alone, with two lengths.
    set.modules = modules & kAllModuleBuffers & ~held;
    forEachModuleBuffer(
        *this, set.modules, [&set](std::uint32_t, const std::vector<float>&, std::size_t length) { set.lengths.push_back(length); });
    return set;
}

void SynthEngine::installModuleBuffers(ModuleBufferSet& set) {
    // Only a plan of this engine at its present rate fits: every length must
    // still be the unit's, else nothing is installed.
    std::size_t i = 0;
    bool fits = set.buffers.size() == set.lengths.size();
    forEachModuleBuffer(*this, set.modules, [&](std::uint32_t, const std::vector<float>&, std::size_t length) {
        fits = fits && i < set.buffers.size() && set.buffers[i].size() == length;
        // Counts every visit even after a mismatch, so the total can be checked against the number
        // of buffers supplied.
        ++i;
    });
    const bool withGenerators = (set.modules & kGeneratorBuffers) != 0;
    if (withGenerators && set.generators == nullptr) fits = false;
    if (!fits || i != set.buffers.size() || (set.modules & moduleBuffers_) != 0) return;
    i = 0;
    forEachModuleBuffer(*this, set.modules, [&](std::uint32_t, std::vector<float>& buffer, std::size_t) {
        // The unit's former vector passes to the set, so its memory is freed with the set and not
        // during the install.
        buffer.swap(set.buffers[i]);
        ++i;
    });
    if (withGenerators) {
        // The bank must be in place before the loop, as voiceGenerators reads generators_.
        generators_ = std::move(set.generators);
        for (std::uint32_t v = 0; v < static_cast<std::uint32_t>(voices.size()); ++v)
            voices[v].attachGenerators(voiceGenerators(v));
    }
    moduleBuffers_ |= set.modules;
    // The units never ran while they lacked these buffers (an empty buffer
    // returns before any state moves), so they start from their cleared state
    // on the zeroed buffers.
    holdModuleBuffers();
    // Zero tells the caller that the set was taken; a refused set keeps its modules and buffers.
    set.modules = 0;
}

// Hands the memory to the caller, who decides when it is freed. Modules not held are ignored.
ModuleBufferSet SynthEngine::releaseModuleBuffers(std::uint32_t modules) {
    ModuleBufferSet released;
    released.modules = modules & moduleBuffers_;
    if (released.modules == 0) return released;
    forEachModuleBuffer(*this, released.modules, [&released](std::uint32_t, std::vector<float>& buffer, std::size_t) {
        // The unit is left with an empty vector, while its old storage moves into the set without
        // copying samples.
        released.buffers.emplace_back().swap(buffer);
    });
    if ((released.modules & kGeneratorBuffers) != 0) {
        // Voices let go before the bank moves out, so none keeps a pointer into memory the caller
        // may free.
        for (Voice& v : voices) v.attachGenerators(nullptr);
        released.generators = std::move(generators_);
    }
    moduleBuffers_ &= ~released.modules;
    holdModuleBuffers();
    return released;
}

} // namespace lumo::dsp
