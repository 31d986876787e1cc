/*
 * Translates the order of the effect chain between its stored form, a permutation number plus
 * insert positions, and a plain list of slots, and supplies the names and switches shown for the
 * effects. A reorder reads the record, expands it with effectOrderOf(), moves one entry, packs the
 * list with orderRecordOf() and writes back the rows that differ. The conversions touch no store,
 * so only the read and write functions and EffectPower depend on one.
 */
#include "editor/pages/effects_model.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/effects/effect_chain.h"
#include "engine/param_store.h"
#include "engine/param_table.h"

namespace lumo::editor {
namespace {

using lumo::dsp::effectTable;
using lumo::dsp::EffectKind;

// The order rows in record order: the permutation, then the insert positions.
constexpr const auto& kOrderRows = lumo::dsp::effectOrderRows;

// Factorials from 5! down to 0!, the place values of a permutation number. The largest digits 5,
// 4, 3, 2, 1, 0 give 600 + 96 + 18 + 4 + 1 = 719, so six slots fill 0..719.
constexpr std::array<std::uint32_t, 6> kDigitWeights = {120, 24, 6, 2, 1, 1};

// The rows are stored as floats but hold whole numbers, so 2.6 reads as 3. The bound also keeps
// the conversion to an integer from overflowing.
std::int32_t nearest(float v) {
    // Out-of-range and non-finite values read as 0; the engine clamps the rest.
    if (!std::isfinite(v) || std::fabs(v) > 1.0e6f) return 0;
    return static_cast<std::int32_t>(std::lround(v));
}

// What the rack row's tooltip says of each effect, by kind.
constexpr std::array<const char*, kEffectKindCount> kDescriptions = {
    "Sprays grains cut from the note's own sound back over it, for a cloud that grows out of the patch.",
    "Harmonic grit per note, from warmth to hard clipping, folding, crushing and decimation.",
    "A filter that moves on its own, sweeping brightness for wah and motion.",
    "Slightly detuned copies for width and a thicker, shimmering tone.",
    "Drives the low, mid and high bands apart, for controlled warmth and loudness.",
    "Repeating echoes for space, rhythm and depth.",
    "Places the sound in a room or hall with a decaying tail.",
    "Boosts or cuts the low, mid and high frequencies.",
    "Tempo-synced volume pumping for sidechain ducking and trance gates.",
    "Bus saturation with wow and flutter: analog warmth and gentle pitch drift. It delays the sound by 10 ms, "
    "which hosts do not compensate.",
    "Sweeping notches for a swirling, hollow motion.",
    "A short swept delay for a metallic jet sweep.",
    "Smears the phase around a centre frequency, for zaps, laser tails and a softened attack.",
    "Catches a step of the sound on the beat and repeats it, for fills, rolls and glitches.",
};

} // namespace

// The engine's table with the editor's words, built by the compiler. Titles
// are views of string literals, so their data ends in a zero.
constinit const std::array<EffectDescriptor, kEffectKindCount> effectDescriptors = [] {
    std::array<EffectDescriptor, kEffectKindCount> out{};
    for (std::size_t k = 0; k < out.size(); ++k) {
        const lumo::dsp::EffectDescriptor& e = effectTable[k];
        // Table and descriptions are joined by index, so both must stay in the order of the kinds.
        // A description left out at the end would still compile and leave a null pointer.
        out[k] = {e.title.data(), static_cast<std::uint32_t>(e.bypassRow), static_cast<std::uint32_t>(e.readoutRow),
                  kDescriptions[k]};
    }
    return out;
}();

// An unknown kind gets the first entry, so the reference is valid for every input; effectId()
// below returns an empty view instead.
const EffectDescriptor& effectDescriptor(std::int32_t kind) {
    return effectDescriptors[kind >= 0 && kind < kEffectKindCount ? static_cast<std::size_t>(kind) : 0u];
}

std::string_view effectId(std::int32_t kind) {
    return kind >= 0 && kind < kEffectKindCount ? effectTable[static_cast<std::size_t>(kind)].id : std::string_view();
}

// The slot is checked before the conversion to unsigned, which would turn a negative one into a
// huge index.
std::int32_t effectKindOfSlot(std::int32_t slot) {
    if (slot < 0 || slot >= kChainSlots) return effectKind(EffectKind::AutoFilter);
    return effectKind(lumo::dsp::kindInSlot(static_cast<std::uint32_t>(slot)));
}

EffectOrderRecord readEffectOrder(const lumo::instrument::ParamStore& store) {
    EffectOrderRecord r;
    r.permutation = nearest(store.get(kOrderRows[0]));
    // Row 0 holds the permutation, so position i sits in row i + 1; writeEffectOrder() uses the
    // same offset.
    for (std::size_t i = 0; i < r.positions.size(); ++i) r.positions[i] = nearest(store.get(kOrderRows[i + 1]));
    return r;
}

EffectOrder effectOrderOf(const EffectOrderRecord& record) {
    // Six slots have 720 orders, so anything outside 0..719 falls back to 0, the natural order 0
    // to 5. The positions are passed on as read.
    const std::uint32_t permutation =
        record.permutation >= 0 && record.permutation < 720 ? static_cast<std::uint32_t>(record.permutation) : 0u;
    return lumo::instrument::effectOrder(permutation, record.positions.data());
}

// The target is the index the entry has after the move, not a gap in the old list: moving index 0
// to 2 in A B C D gives B C A D. A source outside the chain returns the order unchanged, while a
// target outside it is clamped to the nearest end.
EffectOrder moveEffect(const EffectOrder& order, std::int32_t from, std::int32_t to) {
    if (from < 0 || from >= kChainSlots) return order;
    std::array<std::uint32_t, kChainSlots - 1> rest{};
    std::size_t n = 0;
    for (std::int32_t i = 0; i < kChainSlots; ++i)
        if (i != from) rest[n++] = order[static_cast<std::size_t>(i)];
    const std::size_t at = static_cast<std::size_t>(std::clamp(to, 0, kChainSlots - 1));
    EffectOrder out{};
    std::size_t k = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (i == at) out[k++] = order[static_cast<std::size_t>(from)];
        out[k++] = rest[i];
    }
    // The loop inserts only in front of a remaining entry, so a move to the last place is
    // completed here.
    if (at == rest.size()) out[k++] = order[static_cast<std::size_t>(from)];
    return out;
}

EffectOrderRecord orderRecordOf(const EffectOrder& order) {
    EffectOrderRecord record;
    std::array<std::uint32_t, 6> head{};
    std::size_t n = 0;
    bool seen[6] = {};
    bool distinct = true;
    for (std::uint32_t s : order) {
        if (s >= 6) continue;
        // A repeated slot has no permutation number, so the search stops and the record keeps its
        // default permutation.
        if (n == 6 || seen[s]) {
            distinct = false;
            break;
        }
        seen[s] = true;
        head[n++] = s;
    }
    if (distinct && n == 6) {
        std::array<std::uint32_t, 6> pool = {0, 1, 2, 3, 4, 5};
        std::size_t poolSize = 6;
        std::uint32_t permutation = 0;
        // Each digit is the index of the slot among those not yet used, times its weight. For 1 0
        // 2 3 5 4 the digits are 1, 0, 0, 0, 1, 0, giving 120 + 1 = 121. The check above
        // guarantees that each slot is still in the pool, so the search ends.
        for (std::size_t i = 0; i < 6; ++i) {
            std::size_t d = 0;
            while (pool[d] != head[i]) ++d;
            permutation += static_cast<std::uint32_t>(d) * kDigitWeights[i];
            for (std::size_t j = d; j + 1 < poolSize; ++j) pool[j] = pool[j + 1];
            --poolSize;
        }
        record.permutation = static_cast<std::int32_t>(permutation);
    }
    // A position counts only the lower-numbered slots in front, as if the slots were inserted in
    // rising order. In 0 7 1 6 2, slot 6 gets 2, since 7 does not count, and slot 7 gets 1.
    for (std::uint32_t s = lumo::dsp::kPermutedSlotCount; s < lumo::dsp::kEffectSlotCount; ++s) {
        std::int32_t before = 0;
        for (std::uint32_t v : order) {
            if (v == s) break;
            if (v < s) ++before;
        }
        record.positions[s - lumo::dsp::kPermutedSlotCount] = before;
    }
    return record;
}

void writeEffectOrder(lumo::instrument::ParamStore& store, const EffectOrderRecord& record) {
    for (std::size_t i = 0; i < kOrderRows.size(); ++i) {
        const std::int32_t wanted = i == 0 ? record.permutation : record.positions[i - 1];
        const int row = kOrderRows[i];
        // Rows that already hold the wanted number are skipped, so a move opens gestures only for
        // the parameters it changes.
        if (nearest(store.get(row)) == wanted) continue;
        store.beginGesture(row);
        store.set(row, static_cast<float>(wanted));
        store.endGesture(row);
    }
}

// The store is kept as a plain pointer and used without a check, so it must not be null and must
// outlive this object.
EffectPower::EffectPower(lumo::instrument::ParamStore* store, std::uint32_t row) : store_(store), row_(row) {}

const lumo::ui::ParamInfo& EffectPower::info() const {
    // One description serves every switch: it names no effect.
    static const lumo::ui::ParamInfo power = [] {
        lumo::ui::ParamInfo p;
        p.name = "On";
        p.min = 0.0f;
        p.max = 1.0f;
        p.def = 1.0f;
        p.choices = {"Off", "On"};
        return p;
    }();
    return power;
}

// The row is a bypass, so the switch reads it inverted: a stored 1 shows as Off. setValue()
// inverts again, and the two must stay opposites.
float EffectPower::value() const { return store_->get(static_cast<int>(row_)) > 0.5f ? 0.0f : 1.0f; }
void EffectPower::setValue(float v) { store_->set(static_cast<int>(row_), v > 0.5f ? 0.0f : 1.0f); }
void EffectPower::beginEdit() { store_->beginGesture(static_cast<int>(row_)); }
void EffectPower::endEdit() { store_->endGesture(static_cast<int>(row_)); }

} // namespace lumo::editor
