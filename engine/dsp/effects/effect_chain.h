#pragma once
// The chain of twelve effect units that follows the voices. Each unit works in
// place on the engine's left and right scratch buffers; their order is chosen
// per sub-block by "fx_chain_order" (one of the 720 orders of slots 0..5) and
// the insert positions of slots 6..11.
//
// Which unit sits in which slot, and the rows each reads, is the effect
// table's (effect_table.h); how each takes its rows, effect_units.h.
//
// The engine owns one EffectChain (the twelve units, in slot order), prepares
// it for the sample rate, resets it, reseeds it from its random seed and, once
// per sub-block of at most 64 frames, runs processEffectChain (or the twelve
// processEffectSlot calls in effectOrder's order) with the working parameter
// values of that sub-block.
#include "engine/dsp/common/param_slot.h"
#include "engine/dsp/common/row_mask.h"
#include "engine/dsp/effects/auto_filter.h"
#include "engine/dsp/effects/chorus.h"
#include "engine/dsp/effects/delay.h"
#include "engine/dsp/effects/disperser.h"
#include "engine/dsp/effects/effect_table.h"
#include "engine/dsp/effects/eq3.h"
#include "engine/dsp/effects/flanger.h"
#include "engine/dsp/effects/multiband_sat.h"
#include "engine/dsp/effects/phaser.h"
#include "engine/dsp/effects/reverb.h"
#include "engine/dsp/effects/stutter.h"
#include "engine/dsp/effects/tape.h"
#include "engine/dsp/effects/volume_shaper.h"

#include <array>
#include <cstdint>
#include <span>

namespace lumo::dsp {

// What the units need from the host's transport, as the engine keeps it.
struct EffectTransport {
    double tempo = 120.0;        // BPM; taken by the units only when finite and positive
    double beatPosition = -1.0;  // host beats at the sub-block start; negative when unknown
};

struct EffectChain {
    AutoFilter autoFilter;
    Chorus chorus;
    MultibandSat multibandSat;
    Delay delay;
    Reverb reverb;
    Eq3 eq;
    VolumeShaper volumeShaper;
    Tape tape;
    Phaser phaser;
    Flanger flanger;
    Disperser disperser;
    Stutter stutter;
    // The units that ran switched on without their buffers since the engine
    // last took this (ModuleBuffer bits, see module_buffers.h).
    std::uint32_t missedBuffers = 0;
    // The slot order processEffectChain last used and the order rows' values
    // (as bits) it came from: the same values give the same order.
    std::array<std::uint32_t, kInsertedSlotCount + 1> orderRowBits{};  // as effectOrderRows
    std::array<std::uint32_t, kEffectSlotCount> order{};
    bool orderKnown = false;
    // The row values (as bits) and the tempo each unit last took its settings
    // from, by slot, and which slots' values are known (a bit each): a unit
    // whose values stayed keeps its settings without taking them again.
    // Prepare and reset forget them; processEffectSlot takes the settings
    // and forgets its slot's.
    using SettingValues = std::array<std::uint32_t, EffectRows::kCapacity>;
    std::array<SettingValues, kEffectSlotCount> settingValues{};
    std::array<std::uint64_t, kEffectSlotCount> settingTempo{};
    std::uint32_t settingsKnown = 0;

    // Sizes every line and designs every filter for the rate (a rate that is
    // not a finite number of at least 1 kHz counts as 44.1 kHz). Allocates on
    // the first call and on a rate that needs longer lines; a later prepare at
    // the same rate allocates nothing. [main-thread, nothing processing]
    void prepare(double sampleRate);
    // Every unit's running state as a prepare at the same rate leaves it:
    // lines, filter states, phases and capture state cleared, each mix ramp
    // resting on the mix last requested. Coefficients and parameters stay;
    // nothing is sized or allocated. [engine owner]
    void reset();
    // The random streams of the units from the engine's seed: the tape's
    // flutter ("tape-flutter") and the stutter's chance ("stutter").
    void reseed(std::uint64_t engineSeed);
    // The SIMD level (simd_level.h) of the units with forms of several
    // widths: the chorus, the reverb, the equaliser and the tape. [the
    // engine's owner]
    void setSimdLevel(SimdLevel level);
};

// Runs one slot: converts the slot's parameters from the working values
// (indexed by parameter row, one per row), sets its inactive flag and smoothed
// mix, and processes the buffers in place. A slot above 11 does nothing.
// [audio-thread]
void processEffectSlot(EffectChain& chain, std::uint32_t slot, const float* working,
                       const EffectTransport& transport, float* left, float* right, int frames);

// The slot order from the seven order rows of the working values (each rounded
// to the nearest whole number, halves away from zero).
std::array<std::uint32_t, kEffectSlotCount> effectOrderFor(const float* working);

// effectOrderFor, then processEffectSlot for every slot in that order. [audio-thread]
void processEffectChain(EffectChain& chain, const float* working, const EffectTransport& transport,
                        float* left, float* right, int frames);
// The same, reading the working values in place from the engine's row slots:
// no copy of the rows per span. rowsAsLastCall: the caller knows the chain's
// rows hold the working values of the last call on this chain, so no unit
// needs to compare them. [audio-thread]
void processEffectChain(EffectChain& chain, const ParamSlot* slots, const EffectTransport& transport,
                        float* left, float* right, int frames, bool rowsAsLastCall = false);

// True while a unit can sound without input: the stutter, and the delay in
// beat-repeat mode, when active. The chain is never skipped then.
bool playsFromSilence(const EffectChain& chain);
// The same answer from a span's working values, for a chain whose units have
// not run yet (they take their settings when they run).
bool rowsPlayFromSilence(const float* working);
bool rowsPlayFromSilence(const ParamSlot* slots);

// Every unit takes its settings from `slots` as the first span after a
// prepare or reset would, before any unit has run: that span then finds them
// kept and takes only those whose rows moved. A unit that has not run since
// it was prepared ends with the settings of the last call that set them
// (plain fields, designs of the values, a mix requested and not yet begun),
// so taking them here once more changes nothing that span hears. [engine owner]
void takeEffectSettings(EffectChain& chain, const ParamSlot* slots, const EffectTransport& transport);

// Silence through the whole chain in place of processEffectChain: each unit's
// advanceSilent, the transport taken as processEffectSlot takes it. The units
// keep the settings of the last span they processed. [audio-thread]
void advanceEffectChainSilent(EffectChain& chain, const EffectTransport& transport, int frames);
// The same for a chain that holds nothing yet: first every unit takes the
// span's settings as processEffectChain would (rowsAsLastCall as there), so
// mix ramps head for the span's mixes and phases advance at its rates, and
// units switched on without their buffers are noted. [audio-thread]
void restEffectChain(EffectChain& chain, const ParamSlot* slots, const EffectTransport& transport, int frames,
                     bool rowsAsLastCall);

// The rate the chain runs its units at for an engine rate: a rate that is not
// a finite number of at least 1 kHz counts as 44.1 kHz, and rates above
// 1.536 MHz as that.
double effectChainRate(double engineRate);

// The parameter rows the chain reads: those of the "FX" group and its
// sub-groups, in row order. [any thread]
std::span<const std::uint16_t> effectChainRows();
// The same rows as a set: a constant, read in line without a call (the
// engine tests it every span).
extern const RowMask effectChainRowSet;
inline const RowMask& effectChainRowMask() { return effectChainRowSet; }

// What the engine keeps to know when the chain may be skipped: the working
// values of the chain's rows (compared as bytes) and the tempo of the last
// span that ran the chain (a change restarts the wait), how long the
// voices have sent exact silence while the chain's output stayed below
// kQuietLevel, and how long that must last: the engine's tail, and never less
// than the longest line in the chain (the delay's 2 s), so nothing is left
// in a line that could still come out louder. A chain that has not run since
// it was prepared or reset holds nothing and rests from the first span,
// following its rows meanwhile.
struct EffectChainIdle {
    static constexpr float kQuietLevel = 1e-9f;
    static constexpr double kLongestLineSeconds = 2.1;

    // The working values of the rows the chain reads (chainRows), as the last
    // span that ran the chain left them: only a change there wakes the chain.
    std::array<float, lumo::instrument::kParamCount> lastChainValues{};
    double lastTempo = 0.0;
    bool known = false;
    std::int64_t quietFrames = 0;
    std::int64_t requiredFrames = 0;
    // The last span skipped the chain.
    bool skipping = false;
    // The last span ran the chain, or rested it taking its rows: where no row
    // of the chain moved since, the units hold that span's settings.
    bool tookRowsLastSpan = false;
    // The last span rested the untouched chain: its rows did not play from
    // silence, nor do they while none of them moves.
    bool restedUntouchedLastSpan = false;
    // The chain has not run since it was prepared or reset: every line and
    // state is still empty, so silence in gives silence out at once. Such a
    // chain rests taking its rows (restEffectChain), so that the first span
    // it runs is the one an always-running chain would run.
    bool untouched = true;
};

// Whether the engines of this process may rest their chains (the default).
// Switched off, every engine runs its chain on every span: the reference the
// tests hold a resting chain to. Nothing but tests switches it. [any thread]
void allowEffectChainRest(bool allowed);

} // namespace lumo::dsp

namespace lumo::instrument {

// The twelve slots first to last. permutation (0..719, else 0) picks the
// order of slots 0..5 in the factorial number system (0 gives 0 1 2 3 4 5,
// 719 gives 5 4 3 2 1 0); slots 6..11 are then inserted one after another at
// positions[0..5] (one per inserted slot, kInsertedSlotCount), each clamped
// to 0..(length so far).
std::array<std::uint32_t, lumo::dsp::kEffectSlotCount> effectOrder(std::uint32_t permutation,
                                                                  const std::int32_t positions[]);

} // namespace lumo::instrument
