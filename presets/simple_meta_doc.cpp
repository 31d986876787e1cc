/*
 * Converts the simple mode's settings between a SimpleMeta and its JSON object. Writing builds a
 * fresh object from the struct; the overload that also takes the earlier object starts from that
 * result and then carries over the members this code does not know. Reading begins with a fully
 * defaulted struct and replaces what the document supplies, so bad input yields defaults and
 * diagnostics rather than a failure. No state is kept between calls.
 */
#include "presets/simple_meta_doc.h"

#include "documents/json_pointer.h"
#include "documents/kept_members.h"
#include "presets/document_numbers.h"
#include "presets/vocabulary/choice.h"

#include <array>
#include <string>

namespace lumo::instrument {
namespace {

using lumo::json::Kind;
using lumo::json::Value;

constexpr float kDefaultPosition = 0.5f;
// Earlier versions chose tone and density in five steps.
constexpr std::uint32_t kBlockStepCount = 5;

// Appends to `out` (an Object) the members of `previous` whose key is not one
// of `owned`, in document order.
template <std::size_t N>
void appendUnowned(Value& out, const Value* previous, const std::array<std::string_view, N>& owned) {
    // A null or non-object `previous` adds nothing, so callers can pass the result of a lookup
    // unchecked.
    if (!previous || previous->kind() != Kind::Object) return;
    for (const lumo::json::Member& member : previous->members()) {
        bool isOwned = false;
        for (std::string_view key : owned) isOwned = isOwned || member.key == key;
        if (!isOwned) out.appendMember(member.key, member.value);
    }
}

// These three lists must match the keys writeSimpleMeta sets at each level. A key written but not
// listed would be carried over from the earlier object as well; one listed but no longer written
// would be lost on saving.
constexpr std::array<std::string_view, 5> kBlockKeys = {"timbreName", "timbreCategory", "character", "soundMap",
                                                        "effects"};
constexpr std::array<std::string_view, 3> kSoundMapKeys = {"x", "y", "active"};
constexpr std::array<std::string_view, 3> kEffectKeys = {"on", "amount", "character"};

} // namespace

Value writeSimpleMeta(const SimpleMeta& meta) {
    Value out = Value::makeObject();
    out.set("timbreName", Value::makeString(meta.timbreName));
    out.set("timbreCategory", Value::makeString(meta.timbreCategory));

    Value& character = out.set("character", Value::makeObject());
    for (const SimpleCharacter& entry : meta.character) character.set(entry.name, Value::makeFloat(entry.amount));
    // An explicit character wins over a block step, and a negative step means unset. With version
    // 1, steps {3, -1, -1, -1, 2} and a character "tone" of 0.4, tone stays 0.4 and density
    // becomes choiceValue(2, 5).
    if (meta.metaVersion < 2) {
        // Block step 0 was the tone, block step 4 the density.
        const std::array<std::pair<std::string_view, std::int32_t>, 2> translated = {
            {{"tone", meta.blockSteps[0]}, {"density", meta.blockSteps[4]}}};
        for (const auto& [name, step] : translated) {
            if (step >= 0 && !character.find(name)) {
                character.set(name, Value::makeFloat(lumo::editor::choiceValue(step, kBlockStepCount)));
            }
        }
    }

    Value& soundMap = out.set("soundMap", Value::makeObject());
    soundMap.set("x", Value::makeFloat(meta.padX));
    soundMap.set("y", Value::makeFloat(meta.padY));
    soundMap.set("active", Value::makeBool(meta.padActive));

    Value& effects = out.set("effects", Value::makeObject());
    for (const SimpleEffect& effect : meta.effects) {
        Value item = Value::makeObject();
        item.set("on", Value::makeBool(effect.on));
        item.set("amount", Value::makeFloat(effect.amount));
        item.set("character", Value::makeFloat(effect.variantPosition));
        effects.set(effect.name, std::move(item));
    }
    return out;
}

Value writeSimpleMeta(const SimpleMeta& meta, const Value& previous) {
    Value out = writeSimpleMeta(meta);
    // The dereference relies on the overload above setting "soundMap" and "effects"
    // unconditionally.
    appendUnowned(*out.find("soundMap"), previous.find("soundMap"), kSoundMapKeys);
    const Value* previousEffects = previous.find("effects");
    if (previousEffects) {
        // Walks the effects just written, not the earlier ones, so an effect gone from `meta` does
        // not come back through its unknown members. A newly added effect finds no earlier
        // counterpart and gains nothing.
        for (lumo::json::Member& effect : out.find("effects")->members()) {
            appendUnowned(effect.value, previousEffects->find(effect.key), kEffectKeys);
        }
    }
    // Unknown members of the block itself are gathered apart and handed to overlayMembers together
    // with `previous`, unlike the nested ones, which are appended directly.
    Value extras = Value::makeObject();
    appendUnowned(extras, &previous, kBlockKeys);
    lumo::doc::overlayMembers(out, extras, previous);
    return out;
}

SimpleMeta readSimpleMeta(const Value& value, lumo::doc::Diagnostics& diagnostics, std::string_view path) {
    SimpleMeta meta;
    meta.metaVersion = 2;
    // With version 2 and every step at -1, a block that was read and is written again gets no
    // translated tone or density.
    meta.blockSteps = {-1, -1, -1, -1, -1};
    meta.padX = kDefaultPosition;
    meta.padY = kDefaultPosition;
    meta.padActive = false;
    meta.timbreName = value.stringOr("timbreName", "");
    meta.timbreCategory = value.stringOr("timbreCategory", "");

    const Value* character = value.find("character");
    if (character && character->kind() == Kind::Object) {
        const std::string characterPath = lumo::doc::childPath(path, "character");
        for (const lumo::json::Member& member : character->members()) {
            const std::string memberPath = lumo::doc::childPath(characterPath, member.key);
            // A character whose value is unusable keeps its name and place and gets 0.5. Repeated
            // names are all pushed here; they merge only on writing.
            meta.character.push_back(
                {member.key, floatValue(member.value, memberPath, diagnostics).value_or(kDefaultPosition)});
        }
    }

    const Value* soundMap = value.find("soundMap");
    if (soundMap && soundMap->kind() == Kind::Object) {
        const std::string mapPath = lumo::doc::childPath(path, "soundMap");
        meta.padX = floatMember(*soundMap, "x", mapPath, diagnostics).value_or(kDefaultPosition);
        meta.padY = floatMember(*soundMap, "y", mapPath, diagnostics).value_or(kDefaultPosition);
        meta.padActive = soundMap->boolOr("active", false);
    }

    const Value* effects = value.find("effects");
    if (effects && effects->kind() == Kind::Object) {
        const std::string effectsPath = lumo::doc::childPath(path, "effects");
        for (const lumo::json::Member& member : effects->members()) {
            const std::string effectPath = lumo::doc::childPath(effectsPath, member.key);
            SimpleEffect effect;
            effect.name = member.key;
            effect.on = member.value.boolOr("on", false);
            effect.amount = floatMember(member.value, "amount", effectPath, diagnostics).value_or(kDefaultPosition);
            // Inside an effect, "character" is a single number, unlike the block's own
            // "character", which is an object of named amounts.
            effect.variantPosition =
                floatMember(member.value, "character", effectPath, diagnostics).value_or(kDefaultPosition);
            meta.effects.push_back(std::move(effect));
        }
    }
    return meta;
}

SimpleMeta readSimpleMeta(const Value& value) {
    // Gives the same values as the full overload, but the warnings are dropped with this local.
    lumo::doc::Diagnostics ignored;
    return readSimpleMeta(value, ignored, "");
}

} // namespace lumo::instrument
