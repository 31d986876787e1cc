#include "engine/dsp/effects/effect_chain.h"

#include "engine/dsp/effects/effect_units.h"
#include "engine/param_table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>

namespace lumo::instrument {

std::array<std::uint32_t, lumo::dsp::kEffectSlotCount> effectOrder(std::uint32_t permutation,
                                                                  const std::int32_t positions[]) {
    using lumo::dsp::kInsertedSlotCount;
    using lumo::dsp::kPermutedSlotCount;
    static_assert(kPermutedSlotCount == 6, "fx_chain_order numbers the 720 orders of six slots");
    std::uint32_t p = permutation < 720 ? permutation : 0;
    std::array<std::uint32_t, lumo::dsp::kEffectSlotCount> order{};
    std::uint32_t pool[6] = {0, 1, 2, 3, 4, 5};
    std::uint32_t poolSize = 6;
    constexpr std::uint32_t divisors[6] = {120, 24, 6, 2, 1, 1};
    for (std::uint32_t i = 0; i < 6; ++i) {
        const std::uint32_t d = p / divisors[i];
        p %= divisors[i];
        order[i] = pool[d];
        for (std::uint32_t j = d; j + 1 < poolSize; ++j) pool[j] = pool[j + 1];
        --poolSize;
    }
    std::uint32_t length = kPermutedSlotCount;
    for (std::uint32_t k = 0; k < kInsertedSlotCount; ++k) {
        const std::int32_t wanted = positions[k];
        const std::uint32_t q = wanted <= 0 ? 0u : std::min(static_cast<std::uint32_t>(wanted), length);
        for (std::uint32_t j = length; j > q; --j) order[j] = order[j - 1];
        order[q] = kPermutedSlotCount + k;
        ++length;
    }
    return order;
}

} // namespace lumo::instrument

namespace lumo::dsp {

namespace {

constexpr bool readByChain(const lumo::instrument::ParamDef& def) {
    const std::string_view group = def.group;
    return group == "FX" || group.starts_with("FX/");
}

constexpr std::size_t kChainRowCount = [] {
    std::size_t n = 0;
    for (const auto& def : lumo::instrument::paramDefs) n += readByChain(def) ? 1 : 0;
    return n;
}();

constexpr std::array<std::uint16_t, kChainRowCount> kChainRows = [] {
    std::array<std::uint16_t, kChainRowCount> rows{};
    std::size_t n = 0;
    for (std::size_t r = 0; r < lumo::instrument::paramDefs.size(); ++r)
        if (readByChain(lumo::instrument::paramDefs[r])) rows[n++] = static_cast<std::uint16_t>(r);
    return rows;
}();

constexpr RowMask kChainRowMask = [] {
    RowMask mask;
    for (const std::uint16_t row : kChainRows) mask.set(row);
    return mask;
}();

} // namespace

std::span<const std::uint16_t> effectChainRows() { return kChainRows; }

constinit const RowMask effectChainRowSet = kChainRowMask;

namespace {

using lumo::instrument::ParamRow;
using namespace effect_rows;

// The units of the chain, visited in slot order or picked by slot: f is
// called as f.template operator()<kind>() with the kind of the slot's effect.
// Both expand at compile time from the table, so a unit's code is called
// directly and can be inlined, as a hand-written switch would have it.
template <class F, std::size_t... S>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void eachSlot(F&& f, std::index_sequence<S...>) {
    (f.template operator()<kindInSlot(S)>(), ...);
}
template <class F>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void forEachUnit(F&& f) {
    eachSlot(f, std::make_index_sequence<kEffectSlotCount>{});
}

template <class F, std::size_t... S>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void pickSlot(std::uint32_t slot, F&& f, std::index_sequence<S...>) {
    (void)((slot == S ? (f.template operator()<kindInSlot(S)>(), true) : false) || ...);
}
// A slot above the last does nothing.
template <class F>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void onSlot(std::uint32_t slot, F&& f) {
    pickSlot(slot, f, std::make_index_sequence<kEffectSlotCount>{});
}

} // namespace

double effectChainRate(double engineRate) {
    if (!std::isfinite(engineRate) || engineRate < 1000.0) return 44100.0;
    return std::min(engineRate, 1536000.0);
}

void EffectChain::prepare(double sampleRate) {
    const double rate = effectChainRate(sampleRate);
    settingsKnown = 0;
    forEachUnit([&]<EffectKind K>() { EffectUnit<K>::of(*this).prepare(rate); });
}

void EffectChain::setSimdLevel(SimdLevel level) {
    forEachUnit([&]<EffectKind K>() {
        auto& unit = EffectUnit<K>::of(*this);
        if constexpr (requires { unit.setSimdLevel(level); }) unit.setSimdLevel(level);
    });
}

void EffectChain::reset() {
    settingsKnown = 0;
    forEachUnit([&]<EffectKind K>() { EffectUnit<K>::of(*this).reset(); });
}

void EffectChain::reseed(std::uint64_t engineSeed) {
    forEachUnit([&]<EffectKind K>() { EffectUnit<K>::reseed(EffectUnit<K>::of(*this), engineSeed); });
}

namespace {

// The rows a unit's settings come from (its row of the table), as a list of
// fixed length for the comparisons below.
template <EffectKind K>
constexpr auto kSettingRows = [] {
    constexpr const EffectRows& rows = effectOf(K).rows;
    std::array<int, rows.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = rows[i];
    return out;
}();

// The row values (as bits) and the tempo of slot s against those its settings
// last came from; records them and returns true where they differ.
template <std::size_t N, class W>
bool recordSettingValues(EffectChain& chain, std::uint32_t s, const std::array<int, N>& rows, const W* w,
                         std::uint64_t tempoBits) {
    static_assert(N <= std::tuple_size_v<EffectChain::SettingValues>);
    std::uint32_t* const last = chain.settingValues[s].data();
    const std::uint32_t bit = 1u << s;
    std::uint32_t differ = 0;
    for (std::size_t i = 0; i < N; ++i) differ |= std::bit_cast<std::uint32_t>(rowValue(w, rows[i])) ^ last[i];
    if (differ == 0 && tempoBits == chain.settingTempo[s] && (chain.settingsKnown & bit) != 0) return false;
    for (std::size_t i = 0; i < N; ++i) last[i] = std::bit_cast<std::uint32_t>(rowValue(w, rows[i]));
    chain.settingTempo[s] = tempoBits;
    chain.settingsKnown |= bit;
    return true;
}

// Whether a unit must take its settings: always when Always (a slot run on its
// own), else when its rows' values (as bits) or the tempo it reads differ
// from those its settings last came from, or those are not known. The take
// functions give the same settings from the same values, and nothing but
// them, prepare and reset writes a unit's settings, so a unit whose values
// stayed keeps exactly the settings it would take again. With rowsAsLastCall
// the caller vouches that the rows hold the values of the last call: only
// the tempo needs comparing then.
template <bool Always, EffectKind K, class W>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool settingsMoved(EffectChain& chain, bool rowsAsLastCall, const W* w, double tempo) {
    constexpr std::uint32_t s = slotOf(K);
    if constexpr (Always) {
        chain.settingsKnown &= ~(1u << s);
        return true;
    } else {
        const auto tempoBits = std::bit_cast<std::uint64_t>(tempo);
        if (rowsAsLastCall && (chain.settingsKnown & (1u << s)) != 0 && tempoBits == chain.settingTempo[s])
            return false;
        return recordSettingValues(chain, s, kSettingRows<K>, w, tempoBits);
    }
}

// The transport as the units that follow the host's clock take it.
template <class U>
void takeTransport(U& u, const EffectTransport& t) {
    if (usableTempo(t.tempo)) u.tempo = t.tempo;
    u.beatPosition = beatOrUnknown(t.beatPosition);
}

// The settings a unit takes before it processes (see settingsMoved).
template <bool Always, EffectKind K, class W>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void takeUnitSettings(EffectChain& chain, const W* w, const EffectTransport& t, bool rowsAsLastCall) {
    using Unit = EffectUnit<K>;
    auto& unit = Unit::of(chain);
    if constexpr (Unit::kFollowsTransport) takeTransport(unit, t);
    if (settingsMoved<Always, K>(chain, rowsAsLastCall, w, Unit::settingTempo(unit, t))) Unit::take(unit, w, t);
}

template <bool Always, class W>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void takeSettings(EffectChain& chain, std::uint32_t slot, const W* w, const EffectTransport& t,
                         bool rowsAsLastCall) {
    onSlot(slot, [&]<EffectKind K>() { takeUnitSettings<Always, K>(chain, w, t, rowsAsLastCall); });
}

// A unit switched on without its buffers is noted for the engine.
template <EffectKind K>
void noteMissedBuffers(EffectChain& chain) {
    using Unit = EffectUnit<K>;
    if constexpr (Unit::kBuffers != 0) {
        const auto& unit = Unit::of(chain);
        if (!unit.inactive && Unit::lacksBuffers(unit)) chain.missedBuffers |= Unit::kBuffers;
    }
}

// A slot's unit on the buffers, with the settings it holds.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void processUnit(EffectChain& chain, std::uint32_t slot, float* left, float* right, int frames) {
    onSlot(slot, [&]<EffectKind K>() {
        EffectUnit<K>::of(chain).process(left, right, frames);
        noteMissedBuffers<K>(chain);
    });
}

// Whether a slot's unit is switched off: its process then leaves the buffers
// as they are.
bool unitInactive(const EffectChain& chain, std::uint32_t slot) {
    bool inactive = true;
    onSlot(slot, [&]<EffectKind K>() { inactive = EffectUnit<K>::of(chain).inactive; });
    return inactive;
}

template <bool Always, class W>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void runSlot(EffectChain& chain, std::uint32_t slot, const W* w, const EffectTransport& t, float* left,
                    float* right, int frames, bool rowsAsLastCall) {
    takeSettings<Always>(chain, slot, w, t, rowsAsLastCall);
    processUnit(chain, slot, left, right, frames);
}

// The insert position of each later slot, over a range that takes in every
// position row's.
template <class W, std::size_t... I>
std::array<std::int32_t, kInsertedSlotCount> insertPositions(const W* working, std::index_sequence<I...>) {
    constexpr int kMax = static_cast<int>(kEffectSlotCount);
    return {roundedWithin<effectOrderRows[I + 1], -1, kMax>(working)...};
}

template <class W>
std::array<std::uint32_t, kEffectSlotCount> orderFor(const W* working) {
    const float order = std::round(param(working, ParamRow::fx_chain_order));
    const std::uint32_t permutation = order >= 0.0f && order < 720.0f ? static_cast<std::uint32_t>(order) : 0u;
    const auto positions = insertPositions(working, std::make_index_sequence<kInsertedSlotCount>{});
    return lumo::instrument::effectOrder(permutation, positions.data());
}

template <class W>
bool playFromSilence(const W* w) {
    bool plays = false;
    forEachUnit([&]<EffectKind K>() { plays = plays || EffectUnit<K>::rowsPlayFromSilence(w); });
    return plays;
}

template <class W>
void runChain(EffectChain& chain, const W* working, const EffectTransport& transport, float* left, float* right,
              int frames, bool rowsAsLastCall) {
    if (!rowsAsLastCall || !chain.orderKnown) {
        decltype(chain.orderRowBits) bits;
        static_assert(std::size(effectOrderRows) == std::tuple_size_v<decltype(bits)>);
        for (std::size_t i = 0; i < bits.size(); ++i)
            bits[i] = std::bit_cast<std::uint32_t>(rowValue(working, effectOrderRows[i]));
        if (!chain.orderKnown || bits != chain.orderRowBits) {
            chain.order = orderFor(working);
            chain.orderRowBits = bits;
            chain.orderKnown = true;
        }
    }
    constexpr std::uint32_t kEqSlot = slotOf(EffectKind::Eq);
    constexpr std::uint32_t kTapeSlot = slotOf(EffectKind::Tape);
    // The equaliser waits for the next unit that is switched on: where that
    // is the tape, the two run together (processEqThenTape). The units
    // switched off between them leave the buffers as they are.
    bool eqWaiting = false;
    for (const std::uint32_t slot : chain.order) {
        if (eqWaiting) {
            takeSettings<false>(chain, slot, working, transport, rowsAsLastCall);
            if (slot == kTapeSlot && !chain.tape.inactive) {
                processEqThenTape(chain.eq, chain.tape, left, right, frames);
                eqWaiting = false;
                continue;
            }
            if (!unitInactive(chain, slot)) {
                chain.eq.process(left, right, frames);
                eqWaiting = false;
            }
            processUnit(chain, slot, left, right, frames);
        } else if (slot == kEqSlot) {
            takeSettings<false>(chain, slot, working, transport, rowsAsLastCall);
            eqWaiting = true;
        } else {
            runSlot<false>(chain, slot, working, transport, left, right, frames, rowsAsLastCall);
        }
    }
    if (eqWaiting) chain.eq.process(left, right, frames);
}

} // namespace

void processEffectSlot(EffectChain& chain, std::uint32_t slot, const float* working,
                       const EffectTransport& transport, float* left, float* right, int frames) {
    runSlot<true>(chain, slot, working, transport, left, right, frames, false);
}

std::array<std::uint32_t, kEffectSlotCount> effectOrderFor(const float* working) { return orderFor(working); }

bool rowsPlayFromSilence(const float* working) { return playFromSilence(working); }

bool rowsPlayFromSilence(const ParamSlot* slots) { return playFromSilence(slots); }

bool playsFromSilence(const EffectChain& chain) {
    bool plays = false;
    forEachUnit([&]<EffectKind K>() { plays = plays || EffectUnit<K>::playsFromSilence(EffectUnit<K>::of(chain)); });
    return plays;
}

void advanceEffectChainSilent(EffectChain& chain, const EffectTransport& transport, int frames) {
    if (frames <= 0) return;
    forEachUnit([&]<EffectKind K>() {
        auto& unit = EffectUnit<K>::of(chain);
        if constexpr (EffectUnit<K>::kFollowsTransport) takeTransport(unit, transport);
        unit.advanceSilent(frames);
    });
}

namespace {

// Whether, with rowsAsLastCall, every slot would keep its settings in
// takeSettings<false>: each slot's settings known and the tempo it compares
// (settingTempo, with the transport taken as takeSettings takes it) the one
// they came from. The transport the units that follow it would take
// advanceEffectChainSilent gives them as well.
bool everySettingKept(const EffectChain& chain, const EffectTransport& t) {
    constexpr std::uint32_t kEverySlot = (1u << kEffectSlotCount) - 1u;
    if ((chain.settingsKnown & kEverySlot) != kEverySlot) return false;
    // The slots that compare no tempo hold the bits of 0.0, all clear: the
    // slots compared in one pass without a branch.
    std::uint64_t differ = 0;
    forEachUnit([&]<EffectKind K>() {
        const double tempo = EffectUnit<K>::settingTempo(EffectUnit<K>::of(chain), t);
        differ |= chain.settingTempo[slotOf(K)] ^ std::bit_cast<std::uint64_t>(tempo);
    });
    return differ == 0;
}

// Every slot's unit takes its settings as takeSettings<false> gives them. Out
// of line: the twelve settings in line would have every resting span, where
// they are all kept, save and restore the registers they need.
__attribute__((noinline)) void takeEverySetting(EffectChain& chain, const ParamSlot* slots,
                                                const EffectTransport& transport, bool rowsAsLastCall) {
    forEachUnit([&]<EffectKind K>() { takeUnitSettings<false, K>(chain, slots, transport, rowsAsLastCall); });
}

} // namespace

void takeEffectSettings(EffectChain& chain, const ParamSlot* slots, const EffectTransport& transport) {
    takeEverySetting(chain, slots, transport, false);
}

void restEffectChain(EffectChain& chain, const ParamSlot* slots, const EffectTransport& transport, int frames,
                     bool rowsAsLastCall) {
    if (!rowsAsLastCall || !everySettingKept(chain, transport))
        takeEverySetting(chain, slots, transport, rowsAsLastCall);
    // As processUnit notes them: the units that would run without their buffers.
    forEachUnit([&]<EffectKind K>() { noteMissedBuffers<K>(chain); });
    advanceEffectChainSilent(chain, transport, frames);
}

void processEffectChain(EffectChain& chain, const float* working, const EffectTransport& transport,
                        float* left, float* right, int frames) {
    runChain(chain, working, transport, left, right, frames, false);
}

void processEffectChain(EffectChain& chain, const ParamSlot* slots, const EffectTransport& transport,
                        float* left, float* right, int frames, bool rowsAsLastCall) {
    runChain(chain, slots, transport, left, right, frames, rowsAsLastCall);
}

} // namespace lumo::dsp
