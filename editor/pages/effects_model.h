#pragma once
// What the Effects page knows of the sound's effects apart from drawing them:
// the fourteen effect kinds (two per voice, twelve chain slots) with their
// titles and rows, the power switch over an effect's bypass row, and the order
// model between the seven order parameters and the chain's playing order.
// Main thread only.
#include <array>
#include <cstdint>
#include <string_view>

#include "engine/dsp/effects/effect_table.h"
#include "ui/param/param.h"

namespace lumo::instrument {
class ParamStore;
}

namespace lumo::editor {

// An effect kind is the effect's number in the engine's effect table
// (lumo::dsp::EffectKind): the two per-voice effects, then the chain's units
// in slot order.
constexpr std::int32_t effectKind(lumo::dsp::EffectKind kind) { return static_cast<std::int32_t>(kind); }

inline constexpr std::int32_t kEffectKindCount = static_cast<std::int32_t>(lumo::dsp::kEffectKindCount);
inline constexpr std::int32_t kTextureEffect = effectKind(lumo::dsp::EffectKind::Texture);
inline constexpr std::int32_t kDistortionEffect = effectKind(lumo::dsp::EffectKind::Distortion);
inline constexpr std::int32_t kVolumeShaperEffect = effectKind(lumo::dsp::EffectKind::VolumeShaper);
inline constexpr std::int32_t kTapeEffect = effectKind(lumo::dsp::EffectKind::Tape);
inline constexpr std::int32_t kChainSlots = static_cast<std::int32_t>(lumo::dsp::kEffectSlotCount);

struct EffectDescriptor {
    const char* title;
    std::uint32_t bypassRow;
    std::uint32_t readoutRow; // the value the rack row shows
    const char* description;
};

extern const std::array<EffectDescriptor, kEffectKindCount> effectDescriptors;

// The kind's row; kinds outside 0..13 give the texture's.
const EffectDescriptor& effectDescriptor(std::int32_t kind);
// "texture" ... "stutter"; "" for any other kind.
std::string_view effectId(std::int32_t kind);
// The kind of the effect in chain slot s (the engine's numbering); any other
// value gives the auto-filter's.
std::int32_t effectKindOfSlot(std::int32_t slot);

// The seven order parameters, each read to the nearest integer.
struct EffectOrderRecord {
    std::int32_t permutation = 0; // fx_chain_order: order of slots 0..5
    std::array<std::int32_t, lumo::dsp::kInsertedSlotCount> positions{}; // where slots 6.. are inserted
    bool operator==(const EffectOrderRecord&) const = default;
};

// The 12 chain slots in playing order.
using EffectOrder = std::array<std::uint32_t, kChainSlots>;

EffectOrderRecord readEffectOrder(const lumo::instrument::ParamStore& store);
// The order the engine plays for a record.
EffectOrder effectOrderOf(const EffectOrderRecord& record);
// The entry at index `from` taken out and inserted before index clamp(to, 0, 11)
// of the shortened list (11 appends). `from` outside 0..11 changes nothing.
EffectOrder moveEffect(const EffectOrder& order, std::int32_t from, std::int32_t to);
// The record that plays `order`: the inverse of effectOrderOf for every order
// it produces.
EffectOrderRecord orderRecordOf(const EffectOrder& order);
// Each row whose rounded store value differs from the record's field is set
// as one whole edit (gesture begin, set, gesture end); the others are left alone.
void writeEffectOrder(lumo::instrument::ParamStore& store, const EffectOrderRecord& record);

// An effect's bypass row shown as an on/off switch: on while the stored
// bypass is not above 0.5.
class EffectPower final : public lumo::ui::Param {
public:
    EffectPower(lumo::instrument::ParamStore* store, std::uint32_t row);
    const lumo::ui::ParamInfo& info() const override;
    float value() const override;
    void setValue(float v) override;
    void beginEdit() override;
    void endEdit() override;

private:
    lumo::instrument::ParamStore* store_;
    std::uint32_t row_;
};

} // namespace lumo::editor
