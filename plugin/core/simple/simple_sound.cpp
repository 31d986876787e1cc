/*
 * Turns a few choices (a timbre, character settings, a two-axis sound map and effect picks) into
 * values for many engine parameters. SimpleSound holds the choices; a setter changes one of them
 * and calls apply(), which plans everything anew and writes only the rows that differ from the
 * store. planEdits() layers timbre, character, sound map and effects in that order: a later set
 * replaces an earlier one, while the sound map's factors and offsets are applied on top at the
 * end. The amp envelope goes past the plan and is written once per chosen timbre. Loading and
 * describing a saved block move choices only and write no parameter.
 */
#include "plugin/core/simple/simple_sound.h"

#include "engine/dsp/effects/effect_table.h"
#include "engine/param_address.h"
#include "engine/param_table.h"
#include "engine/params.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace lumo::instrument {
namespace {

using R = ParamRow;

// A NaN position reads as 0, so it never reaches an integer conversion.
float clampUnit(float v) { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; }

// The row must be inside the table. std::clamp lets NaN through, so write() has to sort out such
// values.
float clampToRow(std::uint32_t row, float v) {
    const ParamDef& d = paramDefs[row];
    return std::clamp(v, d.min, d.max);
}

// The rows that order the effects and the distortion against the filters.
constexpr auto kOrderRows = [] {
    // One slot more than the effect order rows, for filt_dist_order. between() switches these rows
    // instead of blending them, since a blend from 0 to 4 would pass through orders that neither
    // step asked for.
    std::array<int, lumo::dsp::effectOrderRows.size() + 1> rows{};
    std::copy(lumo::dsp::effectOrderRows.begin(), lumo::dsp::effectOrderRows.end(), rows.begin());
    rows.back() = R::filt_dist_order;
    return rows;
}();

// The amp envelope's values are written when a timbre is chosen, never again by
// apply, so that later changes to the envelope stay.
constexpr std::array<int, 9> kAmpEnvelopeRows = {R::amp_delay,        R::amp_attack,       R::amp_hold,
                                                 R::amp_decay,        R::amp_sustain,      R::amp_release,
                                                 R::amp_attack_curve, R::amp_decay_curve,  R::amp_release_curve};

bool isOneOf(std::uint32_t row, std::span<const int> rows) {
    return std::find(rows.begin(), rows.end(), static_cast<int>(row)) != rows.end();
}

// Relies on the order of ParamKind: the kinds from LfoShape up to the count are treated as
// choices. A continuous kind added in that range would switch instead of blend.
bool isChoiceKind(ParamKind kind) {
    const auto k = static_cast<std::uint32_t>(kind);
    return k >= static_cast<std::uint32_t>(ParamKind::LfoShape) && k < kParamKindCount;
}

// The order rows are tested first because their kind alone might lead to blending. Switched rows
// take b from t = 0.5 on; integers blend and then round, so 2 to 5 at t = 0.5 gives 3.5 and thus
// 4.
float between(std::uint32_t row, float a, float b, float t) {
    if (isOneOf(row, kOrderRows)) return t < 0.5f ? a : b;
    const ParamKind kind = paramDefs[row].kind;
    if (kind == ParamKind::Integer) return std::round(a + (b - a) * t);
    if (isChoiceKind(kind)) return t < 0.5f ? a : b;
    return a + (b - a) * t;
}

// Returns a pointer so that an absent row differs from a stored 0. It is valid only while the list
// is unchanged.
const float* valueOf(const std::vector<ParamValue>& values, std::uint32_t row) {
    for (const ParamValue& v : values)
        if (v.row == row) return &v.value;
    return nullptr;
}

// The value of a list of samples read at x in 0..1, interpolated between neighbours.
float readMap(const std::vector<float>& m, float x) {
    // The list must not be empty, or n - 1 would wrap; planEdits() checks that. For {0.1, 0.3,
    // 0.7} and x = 0.75, pos is 1.5 and the result 0.3 + 0.4 * 0.5 = 0.5. At x = 1 there is no
    // right neighbour, and the last sample is returned.
    const std::size_t n = m.size();
    if (n == 1) return m[0];
    const float pos = static_cast<float>(n - 1) * x;
    const auto i = static_cast<std::size_t>(pos);
    if (i < n - 1) return m[i] + (m[i + 1] - m[i]) * (pos - static_cast<float>(i));
    return m[n - 1];
}

// Lets effect variants use the same blending as character steps.
CharacterMap variantsAsMap(const SimpleEffectEntry& effect) {
    CharacterMap map;
    map.name = effect.name;
    for (const SimpleEffectVariant& variant : effect.variants) map.steps.push_back({variant.name, variant.values, {}});
    return map;
}

const SimpleEffectEntry* findEffect(std::string_view id) {
    for (const SimpleEffectEntry& e : simpleEffects())
        if (id == e.id) return &e;
    return nullptr;
}

} // namespace

std::vector<ParamValue> characterStepEdits(const CharacterMap& map, float p) {
    std::vector<ParamValue> out;
    const std::size_t n = map.steps.size();
    if (n == 0) return out;
    // A single step holds for every position. It can't take the path below, where n - 2 would
    // wrap.
    if (n == 1) {
        out = map.steps[0].values;
    } else {
        const float x = static_cast<float>(n - 1) * clampUnit(p);
        // The lower step is held at n - 2 so that step i + 1 exists. With five steps, p = 0.6
        // gives x = 2.4, so i = 2 and t = 0.4; p = 1 gives x = 4, i = 3 and t = 1, which is the
        // last step.
        const auto i = static_cast<std::size_t>(std::clamp(std::floor(x), 0.0f, static_cast<float>(n - 2)));
        const float t = std::clamp(x - static_cast<float>(i), 0.0f, 1.0f);
        const std::vector<ParamValue>& next = map.steps[i + 1].values;
        for (const ParamValue& v : map.steps[i].values) {
            // Only rows of the lower step are produced. One missing from the upper step keeps its
            // value, and one found only in the upper step is left out.
            const float* b = valueOf(next, v.row);
            out.push_back({v.row, b == nullptr ? v.value : between(v.row, v.value, *b, t)});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const ParamValue& a, const ParamValue& b) { return a.row < b.row; });
    // unique() only finds neighbours, so it needs the sort above. As that sort is stable, the
    // first listed value of a row stays.
    out.erase(std::unique(out.begin(), out.end(), [](const ParamValue& a, const ParamValue& b) { return a.row == b.row; }),
              out.end());
    std::erase_if(out, [](const ParamValue& v) { return v.row >= static_cast<std::uint32_t>(kParamCount); });
    for (ParamValue& v : out) v.value = clampToRow(v.row, v.value);
    return out;
}

// The extra parameters come after the fixed rows, so they win if they name one of them, as
// planEdits() sets values in list order.
std::vector<ParamValue> timbreEdits(const Timbre& timbre) {
    std::vector<ParamValue> out = {
        {R::osc1_wt_pos, timbre.defaultWtPosition},
        {R::sub_level, timbre.subLevel},
        {R::noise_level, timbre.noiseLevel},
        {R::osc2_level, timbre.osc2Enabled ? 0.5f : 0.0f},
    };
    for (const ParamValue& v : timbre.extraParams)
        if (!isOneOf(v.row, kAmpEnvelopeRows)) out.push_back(v);
    return out;
}

std::vector<ParamValue> planEdits(const SimpleChoices& choices, const std::vector<CharacterMapEntry>& maps) {
    std::map<std::uint32_t, ParamEdit> table;
    // Replaces the value but leaves collected factors and offsets alone, so the layers can set
    // rows without undoing the sound map.
    auto set = [&table](std::uint32_t row, float value) {
        if (row >= static_cast<std::uint32_t>(kParamCount)) return;
        ParamEdit& e = table[row];
        e.value = value;
        e.set = true;
    };
    auto add = [&table](std::uint32_t row, float amount) { table[row].add += amount; };
    auto multiply = [&table](std::uint32_t row, float factor) { table[row].multiply *= factor; };

    for (const ParamValue& v : choices.timbreEdits) set(v.row, v.value);

    for (const SimpleCharacter& setting : choices.character) {
        const auto entry = std::find_if(maps.begin(), maps.end(),
                                        [&setting](const CharacterMapEntry& e) { return e.key == setting.name; });
        if (entry == maps.end()) continue;
        for (const ParamValue& v : characterStepEdits(entry->map, setting.amount)) set(v.row, v.value);
    }

    // The flag is needed because the centre is not neutral: brightness 0.5 gives factor 1 and gain
    // 0, but harshness 0.5 still adds 0.225 to filt_reso.
    if (choices.soundMapActive) {
        const float b = clampUnit(choices.brightness);
        const float h = clampUnit(choices.harshness);
        // Two octaves each way: b = 0 gives a quarter of the cutoff, 0.75 doubles it and 1 gives
        // four times.
        multiply(R::filt_cutoff, std::exp2((b - 0.5f) * 4.0f));
        add(R::eq_high_gain, b * 8.0f - 4.0f);
        add(R::filt_reso, h * 0.45f);
        add(R::dist_drive, h * 0.5f);
        set(R::filt_drive, h * 0.5f);
        // Replaces the position that the timbre or a character map set before.
        if (!choices.brightnessMap.empty()) set(R::osc1_wt_pos, readMap(choices.brightnessMap, b));
    }

    for (const SimpleEffect& pick : choices.effects) {
        const SimpleEffectEntry* effect = findEffect(pick.name);
        if (effect == nullptr) continue;
        set(effect->bypassRow, pick.on ? 0.0f : 1.0f);
        if (effect->mixRow != static_cast<std::uint32_t>(kNoParam)) set(effect->mixRow, clampToRow(effect->mixRow, pick.amount));
        // Variant values are planned for effects that are off as well, so they still override
        // character values on the same rows.
        for (const ParamValue& v : characterStepEdits(variantsAsMap(*effect), pick.variantPosition)) set(v.row, v.value);
    }

    std::vector<ParamValue> out;
    out.reserve(table.size());
    for (const auto& [row, e] : table) {
        // A row that was only scaled or offset starts from its table default, not from the store,
        // so repeated calls do not add up.
        const float base = e.set ? e.value : paramDefs[row].defaultValue;
        // Clamping happens once, on the final sum: eq_high_gain at 4 with full brightness is 8
        // before the limit applies.
        out.push_back({row, clampToRow(row, base * e.multiply + e.add)});
    }
    return out;
}

// ownGestures_ is built from store_, and members are initialised in the order of their
// declaration, so store_ must be declared first. Construction sets choices but writes no
// parameter.
SimpleSound::SimpleSound(ParamStore* store, PatchEdits* edits, HeldGestures* gestures)
    : store_(store), edits_(edits), ownGestures_(store), gestures_(gestures != nullptr ? gestures : &ownGestures_) {
    resetChoices();
}

// The chosen timbre is not touched, so resetAll() plans it again. The names must equal the keys in
// characterMapNames.
void SimpleSound::resetChoices() {
    character_ = {{"tone", 0.5f}, {"density", 0.5f}};
    brightness_ = 0.5f;
    harshness_ = 0.5f;
    soundMapActive_ = false;
    effects_.clear();
    for (const SimpleEffectEntry& e : simpleEffects()) effects_.push_back({e.id, false, e.defaultAmount, 0.5f});
}

void SimpleSound::resetAll() {
    resetChoices();
    apply();
}

// Starts from defaults so that nothing of the previous patch remains, even when the new one has no
// saved choices.
void SimpleSound::loadSavedBlock(const Patch& patch) {
    resetChoices();
    timbreName_.clear();
    timbreCategory_.clear();
    if (!patch.savedFromSimple) return;
    const SimpleMeta& meta = patch.simpleMeta;
    timbreName_ = meta.timbreName;
    timbreCategory_ = meta.timbreCategory;
    // Overwrites a known name and appends an unknown one, so each name stays unique.
    auto update = [this](const std::string& name, float value) {
        for (CharacterSetting& c : character_) {
            if (c.name == name) {
                c.amount = value;
                return;
            }
        }
        character_.push_back({name, value});
    };
    // A negative step means not set; step 3 becomes 0.75. The sound map and effects keep their
    // defaults for such blocks.
    if (meta.metaVersion < 2) {
        // Older blocks kept five steps per control; tone and density are its first and last.
        if (meta.blockSteps[0] >= 0) update("tone", static_cast<float>(meta.blockSteps[0]) * 0.25f);
        if (meta.blockSteps[4] >= 0) update("density", static_cast<float>(meta.blockSteps[4]) * 0.25f);
        return;
    }
    for (const SimpleCharacter& c : meta.character) update(c.name, c.amount);
    brightness_ = meta.padX;
    harshness_ = meta.padY;
    soundMapActive_ = meta.padActive;
    // Only picks from the catalogue are filled in, so a saved effect with an unknown name is
    // dropped.
    for (const SimpleEffect& saved : meta.effects) {
        for (EffectPick& pick : effects_) {
            if (pick.name != saved.name) continue;
            pick.on = saved.on;
            pick.amount = saved.amount;
            pick.variantPosition = saved.variantPosition;
            break;
        }
    }
}

SimpleMeta SimpleSound::describe() const {
    SimpleMeta meta;
    meta.metaVersion = 2;
    meta.timbreName = timbreName_;
    meta.timbreCategory = timbreCategory_;
    meta.blockSteps = {-1, -1, -1, -1, -1};
    for (const CharacterSetting& c : character_) {
        // The step form is coarse: 0.6 becomes 2.4 and is stored as step 2, which reads back as
        // 0.5. The exact amount goes into meta.character.
        const auto step = static_cast<std::int32_t>(std::lround(clampUnit(c.amount) * 4.0f));
        if (c.name == "tone") meta.blockSteps[0] = step;
        if (c.name == "density") meta.blockSteps[4] = step;
    }
    meta.character = character_;
    meta.padX = brightness_;
    meta.padY = harshness_;
    meta.padActive = soundMapActive_;
    meta.effects = effects_;
    return meta;
}

// Both positions are checked before anything changes, so an invalid one leaves the current sound
// as it is.
void SimpleSound::chooseTimbre(std::uint64_t category, std::uint64_t timbre) {
    const TimbreIndex& index = timbreIndex();
    if (category >= index.categories.size()) return;
    const TimbreCategory& c = index.categories[category];
    if (timbre >= c.timbres.size()) return;
    const Timbre& t = c.timbres[timbre];
    timbreCategory_ = c.name;
    timbreName_ = t.name;
    if (edits_ != nullptr) edits_->chooseWavetable(0, t.wavetable);
    std::vector<ParamValue> envelope;
    // timbreEdits() leaves these rows out, so this is the only place where they are written.
    for (const ParamValue& v : t.extraParams)
        if (isOneOf(v.row, kAmpEnvelopeRows)) envelope.push_back(v);
    write(envelope);
    apply();
}

void SimpleSound::setCharacter(std::string_view name, float value) {
    value = clampUnit(value);
    for (CharacterSetting& c : character_) {
        if (c.name == name) {
            c.amount = value;
            apply();
            return;
        }
    }
    // A name without a map is stored and described, but planEdits() skips it.
    character_.push_back({std::string(name), value});
    apply();
}

// Replaces the whole pick; amount and position are limited later, during planning.
void SimpleSound::setEffect(const EffectPick& pick) {
    auto it = std::find_if(effects_.begin(), effects_.end(), [&pick](const EffectPick& p) { return p.name == pick.name; });
    if (it == effects_.end()) {
        effects_.push_back(pick);
    } else {
        *it = pick;
    }
    apply();
}

void SimpleSound::setSoundMap(float brightness, float harshness) {
    soundMapActive_ = true;
    brightness_ = clampUnit(brightness);
    harshness_ = clampUnit(harshness);
    apply();
}

// The choice is kept by name, so it is looked up each time. Null means that no such timbre is in
// the index, and apply() then plans without a timbre layer.
const Timbre* SimpleSound::currentTimbre() const {
    for (const TimbreCategory& c : timbreIndex().categories) {
        if (c.name != timbreCategory_) continue;
        for (const Timbre& t : c.timbres)
            if (t.name == timbreName_) return &t;
        return nullptr;
    }
    return nullptr;
}

// Plans from all choices, not just the changed one. A planned row that was altered elsewhere
// therefore returns to its planned value at the next call.
void SimpleSound::apply() {
    SimpleChoices choices;
    if (const Timbre* t = currentTimbre()) {
        choices.timbreEdits = timbreEdits(*t);
        choices.brightnessMap = t->brightnessMap;
    }
    choices.character = character_;
    choices.brightness = brightness_;
    choices.harshness = harshness_;
    choices.soundMapActive = soundMapActive_;
    choices.effects = effects_;
    write(planEdits(choices, characterMaps()));
}

void SimpleSound::write(const std::vector<ParamValue>& values) {
    if (store_ == nullptr) return;
    for (const ParamValue& v : values) {
        const int row = static_cast<int>(v.row);
        if (v.row >= static_cast<std::uint32_t>(kParamCount) || !std::isfinite(v.value)) continue;
        // Envelope values arrive here unclamped. Comparing with the clamped value keeps a row that
        // already sits at its limit from being written again.
        if (store_->get(row) == clampParamValue(row, v.value)) continue;
        gestures_->write(row, v.value);
    }
}

} // namespace lumo::instrument
