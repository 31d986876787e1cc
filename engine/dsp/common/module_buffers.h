#pragma once
// The long buffers of the units a patch may leave switched off: the delay's
// echo lines and repeat slices, the stutter's capture, and in each voice the
// texture ring, the comb lines of the four filters and the three string
// lines; beside them every voice's modal banks and grain engines, which are
// state rather than lines but, like them, only a patch playing those modes
// needs. Together they are most of an engine's memory, so an engine can hold
// them only for the units its patch uses (SynthEngine's buffers on demand).
//
// A unit keeps a flag that says whether it holds its buffers. Its prepare sizes
// them when it does and leaves them empty when it does not; an empty buffer
// plays as the unit switched off (its input passed on, or nothing rendered),
// and the unit's prepare never allocates for it, so a reset on the audio
// thread stays allocation-free.
#include "engine/param_table.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumo::dsp {

enum ModuleBuffer : std::uint32_t {
    kDelayBuffers = 1u << 0,    // echo lines and beat-repeat slices
    kStutterBuffers = 1u << 1,  // the 4 s capture
    kTextureBuffers = 1u << 2,  // every voice's texture ring
    kCombBuffers = 1u << 3,     // every voice filter's comb line
    kStringBuffers = 1u << 4,   // every voice's three string lines
    kGeneratorBuffers = 1u << 5,  // every voice's modal banks and grain engines
    kAllModuleBuffers = (1u << 6) - 1u,
};

// The 32 pool voices' modal banks and grain engines (VoiceGenerators), made
// and freed only in synth_engine_buffers.cpp.
struct VoiceGeneratorBank;
struct VoiceGeneratorBankDeleter {
    void operator()(VoiceGeneratorBank* bank) const noexcept;
};
using VoiceGeneratorBankPtr = std::unique_ptr<VoiceGeneratorBank, VoiceGeneratorBankDeleter>;

// In a unit's prepare: the buffer zeroed at `length` while the unit holds its
// buffers, else released. Allocates only for a held buffer whose length grows;
// releasing a buffer that is already empty does nothing.
inline void sizeModuleBuffer(std::vector<float>& buffer, std::size_t length, bool held) {
    if (held)
        buffer.assign(length, 0.0f);
    else if (buffer.capacity() != 0)
        std::vector<float>().swap(buffer);
}

// Buffers planned for some modules, built on the main thread and then
// handed to the engine (at a block's start, on the audio thread), which swaps them in (SynthEngine::planModuleBuffers,
// allocate, SynthEngine::installModuleBuffers). What the engine held in their
// place (nothing) comes back in `buffers`; the voices' generators travel in
// `generators` the same way.
struct ModuleBufferSet {
    std::uint32_t modules = 0;
    std::vector<std::size_t> lengths;
    std::vector<std::vector<float>> buffers;
    VoiceGeneratorBankPtr generators;

    // Each buffer zeroed at its planned length, and the voices' generators
    // in their construction state when planned. [main-thread, no lock]
    void allocate();
};

// The modules a row's value can switch on.
inline std::uint32_t moduleBuffersSwitchedBy(int row) {
    using lumo::instrument::ParamRow;
    switch (row) {
    case ParamRow::delay_bypass: return kDelayBuffers;
    case ParamRow::stutter_bypass: return kStutterBuffers;
    case ParamRow::texture_bypass:
    case ParamRow::texture_amount: return kTextureBuffers;
    case ParamRow::filt_type:
    case ParamRow::filt2_type: return kCombBuffers;
    case ParamRow::osc1_mode:
    case ParamRow::osc2_mode:
    case ParamRow::osc3_mode: return kStringBuffers | kGeneratorBuffers;
    default: return 0;
    }
}

// The modules whose buffers a patch may need: a unit that its stored values
// switch on, or whose switching rows a routing, a knob motion or the script
// can move. `value(row)` gives the row's stored value, `moved(row)` whether
// anything but the stored value can set the row's working value.
template <class Value, class Moved>
std::uint32_t moduleBuffersFor(Value&& value, Moved&& moved, bool scripted) {
    using lumo::instrument::ParamRow;
    if (scripted) return kAllModuleBuffers;
    const auto maybeOn = [&](int bypassRow) { return moved(bypassRow) || !(value(bypassRow) > 0.5f); };
    std::uint32_t modules = 0;
    if (maybeOn(ParamRow::delay_bypass)) modules |= kDelayBuffers;
    if (maybeOn(ParamRow::stutter_bypass)) modules |= kStutterBuffers;
    if (maybeOn(ParamRow::texture_bypass) &&
        (moved(ParamRow::texture_amount) || !(value(ParamRow::texture_amount) <= 0.0f)))
        modules |= kTextureBuffers;
    // Filter type choices: 7 is the comb (truncated as the voice reads them).
    for (const int row : {static_cast<int>(ParamRow::filt_type), static_cast<int>(ParamRow::filt2_type)}) {
        const float t = value(row);
        if (moved(row) || !(std::trunc(t) != 7.0f)) modules |= kCombBuffers;
    }
    // Oscillator mode 2 is the plucked string; 3 (the modal bank) and from 4
    // on (the granular engine, the highest mode) play the generators.
    for (const int row : {static_cast<int>(ParamRow::osc1_mode), static_cast<int>(ParamRow::osc2_mode),
                          static_cast<int>(ParamRow::osc3_mode)}) {
        const float m = value(row);
        if (moved(row) || !(std::trunc(m) != 2.0f)) modules |= kStringBuffers;
        if (moved(row) || m >= 3.0f) modules |= kGeneratorBuffers;
    }
    return modules;
}

} // namespace lumo::dsp
