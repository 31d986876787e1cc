#pragma once
// Every effect of the instrument, described once: the two that run in each
// voice (texture, distortion) and the twelve units of the effect chain. A
// row says what each part of the program needs to know of an effect: the
// chain its slot and the rows its settings come from, the patch sections
// its scope, the editor its id, title and switch. The units' own code (how
// a unit takes its rows and runs) is EffectUnit<kind> in effect_units.h.
//
// Numbers kept in stored files live here and nowhere else: an effect's
// slot is the number "fx_chain_order" and the insert positions order, its
// scope the number a section preset stores. The kind (EffectKind) numbers
// the rows themselves; the editor's effect kinds are these.
// Pure data; any thread.
#include "engine/param_address.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace lumo::dsp {

// The effects, in the order the editor lists them: the per-voice effects,
// then the chain's units in slot order.
enum class EffectKind : std::uint32_t {
    Texture,
    Distortion,
    AutoFilter,
    Chorus,
    MultibandSat,
    Delay,
    Reverb,
    Eq,
    VolumeShaper,
    Tape,
    Phaser,
    Flanger,
    Disperser,
    Stutter,
};
inline constexpr std::uint32_t kEffectKindCount = 14;

// The slot of an effect that runs in each voice rather than in the chain.
inline constexpr std::uint32_t kNoEffectSlot = 0xFFFFFFFFu;

// The parameter rows of an effect, in a fixed-capacity list a table row can
// hold.
struct EffectRows {
    static constexpr std::size_t kCapacity = 16;
    std::array<std::uint16_t, kCapacity> rows{};
    std::uint32_t count = 0;

    constexpr EffectRows() = default;
    constexpr EffectRows(std::initializer_list<int> list) {
        for (const int row : list) rows[count++] = static_cast<std::uint16_t>(row);
    }
    constexpr const std::uint16_t* begin() const { return rows.data(); }
    constexpr const std::uint16_t* end() const { return rows.data() + count; }
    constexpr std::size_t size() const { return count; }
    constexpr int operator[](std::size_t i) const { return rows[i]; }
};

struct EffectDescriptor {
    EffectKind kind;
    std::string_view id;     // "chorus": the effect a section preset is meant for
    std::string_view title;  // "Chorus", as the editor shows it
    // The chain slot (0..11), as the order rows number it; kNoEffectSlot for
    // the per-voice effects. Slots 0..5 are ordered by "fx_chain_order", each
    // later slot is inserted at its position row.
    std::uint32_t slot;
    // The section of the effect's rows, which its own section presets carry;
    // Effects for the multiband saturator, which has no section of its own.
    lumo::instrument::PatchScope scope;
    int bypassRow;   // 1 switches the effect off
    int mixRow;      // kNoParam where the effect has no mix (the equaliser)
    int readoutRow;  // the value the editor's rack row shows
    int positionRow; // the insert position in the chain; kNoParam for the rest
    EffectRows rows; // the rows the effect's settings come from
};

namespace effect_table_rows {
using R = lumo::instrument::ParamRow;
inline constexpr int kNone = lumo::instrument::kNoParam;
using S = lumo::instrument::PatchScope;
using K = EffectKind;
} // namespace effect_table_rows

// clang-format off
inline constexpr std::array<EffectDescriptor, kEffectKindCount> effectTable = [] {
    using namespace effect_table_rows;
    return std::array<EffectDescriptor, kEffectKindCount>{{
        {K::Texture, "texture", "Texture", kNoEffectSlot, S::Texture,
         R::texture_bypass, kNone, R::texture_amount, kNone,
         {R::texture_amount, R::texture_size, R::texture_density, R::texture_delay, R::texture_scatter,
          R::texture_bypass}},
        {K::Distortion, "distortion", "Distortion", kNoEffectSlot, S::Distortion,
         R::dist_bypass, R::dist_mix, R::dist_drive, kNone,
         {R::dist_mode, R::dist_drive, R::dist_mix, R::dist_bypass}},
        {K::AutoFilter, "autofilter", "Auto-Filter", 0, S::AutoFilter,
         R::autofilter_bypass, R::autofilter_mix, R::autofilter_mix, kNone,
         {R::autofilter_position, R::autofilter_rate, R::autofilter_depth, R::autofilter_mix, R::autofilter_reso,
          R::autofilter_bypass}},
        {K::Chorus, "chorus", "Chorus", 1, S::Chorus,
         R::chorus_bypass, R::chorus_mix, R::chorus_mix, kNone,
         {R::chorus_rate, R::chorus_depth, R::chorus_mix, R::chorus_mode, R::chorus_bypass}},
        {K::MultibandSat, "mbsat", "Multiband Sat", 2, S::Effects,
         R::mbsat_bypass, R::mbsat_mix, R::mbsat_mix, kNone,
         {R::mbsat_low_drive, R::mbsat_mid_drive, R::mbsat_high_drive, R::mbsat_low_mix, R::mbsat_mid_mix,
          R::mbsat_high_mix, R::mbsat_low_xover, R::mbsat_high_xover, R::mbsat_mix, R::mbsat_bypass}},
        {K::Delay, "delay", "Delay", 3, S::Delay,
         R::delay_bypass, R::delay_mix, R::delay_mix, kNone,
         {R::delay_sync, R::delay_division, R::delay_time_l, R::delay_time_r, R::delay_feedback, R::delay_stutter,
          R::delay_mix, R::delay_bypass}},
        {K::Reverb, "reverb", "Reverb", 4, S::Reverb,
         R::reverb_bypass, R::reverb_mix, R::reverb_mix, kNone,
         {R::reverb_size, R::reverb_damp, R::reverb_pre_delay, R::reverb_long_mode, R::reverb_shimmer_amount,
          R::reverb_shimmer_pitch, R::reverb_shimmer_damp, R::reverb_gate, R::reverb_mix, R::reverb_bypass}},
        {K::Eq, "eq", "EQ", 5, S::Eq,
         R::eq_bypass, kNone, R::eq_mid_gain, kNone,
         {R::eq_low_gain, R::eq_mid_gain, R::eq_high_gain, R::eq_bypass}},
        {K::VolumeShaper, "volume_shaper", "Volume Shaper", 6, S::VolumeShaper,
         R::volshaper_bypass, R::volshaper_mix, R::volshaper_mix, R::volshaper_position,
         {R::volshaper_division, R::volshaper_phase, R::volshaper_mix, R::volshaper_bypass}},
        {K::Tape, "tape", "Tape", 7, S::Tape,
         R::tape_bypass, R::tape_mix, R::tape_mix, R::tape_position,
         {R::tape_drive, R::tape_tone, R::tape_wow, R::tape_flutter, R::tape_bias, R::tape_mix, R::tape_bypass}},
        {K::Phaser, "phaser", "Phaser", 8, S::Phaser,
         R::phaser_bypass, R::phaser_mix, R::phaser_mix, R::phaser_position,
         {R::phaser_rate, R::phaser_sync, R::phaser_division, R::phaser_depth, R::phaser_center, R::phaser_feedback,
          R::phaser_stages, R::phaser_spread, R::phaser_mode, R::phaser_mix, R::phaser_bypass}},
        {K::Flanger, "flanger", "Flanger", 9, S::Flanger,
         R::flanger_bypass, R::flanger_mix, R::flanger_mix, R::flanger_position,
         {R::flanger_rate, R::flanger_sync, R::flanger_division, R::flanger_depth, R::flanger_manual,
          R::flanger_feedback, R::flanger_tzf, R::flanger_spread, R::flanger_mode, R::flanger_mix,
          R::flanger_bypass}},
        {K::Disperser, "disperser", "Disperser", 10, S::Disperser,
         R::disperser_bypass, R::disperser_mix, R::disperser_mix, R::disperser_position,
         {R::disperser_center, R::disperser_amount, R::disperser_pinch, R::disperser_rate, R::disperser_depth,
          R::disperser_spread, R::disperser_mode, R::disperser_mix, R::disperser_bypass}},
        {K::Stutter, "stutter", "Stutter", 11, S::Stutter,
         R::stutter_bypass, R::stutter_mix, R::stutter_chance, R::stutter_position,
         {R::stutter_grid, R::stutter_interval, R::stutter_offset, R::stutter_length, R::stutter_chance,
          R::stutter_repeats, R::stutter_decay, R::stutter_pitch, R::stutter_ramp, R::stutter_reverse,
          R::stutter_hold, R::stutter_mode, R::stutter_mix, R::stutter_bypass}},
    }};
}();
// clang-format on

constexpr const EffectDescriptor& effectOf(EffectKind kind) { return effectTable[static_cast<std::size_t>(kind)]; }

// The chain's slots: as many as the table has effects with a slot.
inline constexpr std::uint32_t kEffectSlotCount = [] {
    std::uint32_t n = 0;
    for (const EffectDescriptor& d : effectTable) n += d.slot != kNoEffectSlot ? 1u : 0u;
    return n;
}();
// The first slots, whose order "fx_chain_order" picks (one of 6! = 720); each
// later slot has a position row that inserts it.
inline constexpr std::uint32_t kPermutedSlotCount = 6;
inline constexpr std::uint32_t kInsertedSlotCount = kEffectSlotCount - kPermutedSlotCount;

constexpr std::uint32_t slotOf(EffectKind kind) { return effectOf(kind).slot; }

// The effect in a chain slot; the slot is below kEffectSlotCount.
constexpr EffectKind kindInSlot(std::uint32_t slot) {
    for (const EffectDescriptor& d : effectTable)
        if (d.slot == slot) return d.kind;
    return EffectKind::Texture; // not reached for a slot of the chain
}

// The order rows: "fx_chain_order", then the position rows of the inserted
// slots in slot order.
inline constexpr std::array<int, kInsertedSlotCount + 1> effectOrderRows = [] {
    std::array<int, kInsertedSlotCount + 1> rows{};
    rows[0] = lumo::instrument::ParamRow::fx_chain_order;
    for (std::uint32_t s = kPermutedSlotCount; s < kEffectSlotCount; ++s)
        rows[s - kPermutedSlotCount + 1] = effectOf(kindInSlot(s)).positionRow;
    return rows;
}();

namespace effect_table_checks {

constexpr bool kindsInOrder() {
    for (std::size_t i = 0; i < effectTable.size(); ++i)
        if (static_cast<std::size_t>(effectTable[i].kind) != i) return false;
    return true;
}

// Every slot 0..kEffectSlotCount-1 held by exactly one effect, the first six
// without a position row and every later one with its own.
constexpr bool slotsWhole() {
    for (std::uint32_t s = 0; s < kEffectSlotCount; ++s) {
        int holders = 0;
        for (const EffectDescriptor& d : effectTable) {
            if (d.slot != s) continue;
            ++holders;
            if ((d.positionRow != lumo::instrument::kNoParam) != (s >= kPermutedSlotCount)) return false;
        }
        if (holders != 1) return false;
    }
    return true;
}

// The switch, mix, readout and position rows are rows of the table; the
// switch and the mix are among the effect's rows, and no list overflows.
constexpr bool rowsSound() {
    for (const EffectDescriptor& d : effectTable) {
        bool bypass = false;
        bool mix = d.mixRow == lumo::instrument::kNoParam;
        for (const int row : d.rows) {
            if (row < 0 || row >= lumo::instrument::kParamCount) return false;
            bypass = bypass || row == d.bypassRow;
            mix = mix || row == d.mixRow;
        }
        if (!bypass || !mix || d.rows.size() > EffectRows::kCapacity) return false;
        if (d.readoutRow < 0 || d.readoutRow >= lumo::instrument::kParamCount) return false;
    }
    return true;
}

// Each effect's scope is its own, but for the one without (Effects).
constexpr bool scopesDistinct() {
    for (std::size_t i = 0; i < effectTable.size(); ++i)
        for (std::size_t j = i + 1; j < effectTable.size(); ++j)
            if (effectTable[i].scope == effectTable[j].scope &&
                effectTable[i].scope != lumo::instrument::PatchScope::Effects)
                return false;
    return true;
}

static_assert(kindsInOrder(), "a row's kind is its place in the table");
static_assert(slotsWhole(), "every chain slot once; the inserted slots with a position row");
static_assert(rowsSound());
static_assert(scopesDistinct());

} // namespace effect_table_checks

} // namespace lumo::dsp
