/*
 * Parses preset text into a JSON tree and copies it field by field into a Patch.
 * readLegacyDocument owns the tree and hands it to readDocument, which calls one small reader per
 * kind of record. Those readers go through member and the ...Of helpers, which turn a missing key
 * or a wrong kind into a null pointer or an empty optional, so such a field keeps its starting
 * value or gets a stated fallback. The tape tone conversion comes last, since it needs the
 * version, the scope and the parameters.
 */
#include "presets/legacy/legacy_patch.h"

#include "engine/dsp/modulation/knob_motion.h"
#include "presets/preset_names.h"
#include "presets/saturating_int.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <numbers>
#include <optional>
#include <string>

namespace lumo::instrument {
namespace {

using Json = nlohmann::json;

// The first version whose tape tone is stored in the current form.
constexpr std::int32_t kTapeToneVersion = 6;
constexpr std::uint32_t kCurrentPatchVersion = 6;
constexpr std::string_view kTapeToneId = "tape_tone";
constexpr float kDefaultCharacterValue = 0.5f;
constexpr std::size_t kMacroCount = 4;
constexpr std::size_t kStepCount = 16;
constexpr std::size_t kLegacyBlockStepCount = 5;
// Points fewer than this make no MSEG or knob motion.
constexpr std::size_t kMinShapePoints = 2;

// The member under the key when `object` is an object holding it; nlohmann's
// const operator[] must never see a missing key.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> stringOf(const Json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    return value->get_ref<const std::string&>();
}

// Leaves `into` as it was when the key is missing or holds no string, so a default set beforehand
// survives.
bool takeString(const Json& object, std::string_view key, std::string& into) {
    if (auto text = stringOf(member(object, key))) {
        into = std::move(*text);
        return true;
    }
    return false;
}

std::optional<bool> boolOf(const Json* value) {
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

// Any JSON number as a double (integers beyond 2^53 round, which is harmless
// for every field they fill).
std::optional<double> numberOf(const Json* value) {
    if (!value || !value->is_number()) return std::nullopt;
    // Unsigned comes first because nlohmann's is_number_integer is true for unsigned values as
    // well. Read as signed, 18446744073709551615 would come out as -1 instead of about 1.8e19.
    if (value->is_number_unsigned()) return static_cast<double>(value->get<std::uint64_t>());
    if (value->is_number_integer()) return static_cast<double>(value->get<std::int64_t>());
    const double x = value->get<double>();
    return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

// A number the float can hold; a number beyond the float range would become an
// infinity (and converting it is undefined), so it counts as no number.
std::optional<float> floatOf(const Json* value) {
    const std::optional<double> x = numberOf(value);
    // The check is made in double, before the cast: 1e39 is a finite double but lies above the
    // float maximum of about 3.4e38, so it gives nothing.
    if (!x || std::fabs(*x) > static_cast<double>(std::numeric_limits<float>::max())) return std::nullopt;
    return static_cast<float>(*x);
}

// The low 32 bits of a JSON integer (signed or unsigned); floats are not
// integers here.
std::optional<std::uint32_t> low32Of(const Json* value) {
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) return static_cast<std::uint32_t>(value->get<std::uint64_t>());
    // Widening to 64 unsigned bits and then cutting to 32 is defined for negative values: -1
    // becomes 4294967295. On the line above, 4294967297 becomes 1.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value->get<std::int64_t>()));
}

std::optional<std::int32_t> int32Of(const Json* value) {
    const std::optional<std::uint32_t> bits = low32Of(value);
    if (!bits) return std::nullopt;
    return static_cast<std::int32_t>(*bits);  // two's complement
}

// A JSON number into a u32: integers keep their low 32 bits, floats are
// truncated toward zero and held in 0..2^32-1.
std::optional<std::uint32_t> u32NumberOf(const Json* value) {
    // Integers must be taken first, since numberOf would accept them too and they would then
    // saturate instead of keeping their low bits. Of the numbers, only floats get past this line:
    // 2.9 gives 2 and 1e12 gives 4294967295.
    if (const std::optional<std::uint32_t> bits = low32Of(value)) return bits;
    const std::optional<double> x = numberOf(value);
    if (!x) return std::nullopt;
    return saturatingInt<std::uint32_t>(*x);
}

// Shape tables take numbers, and true and false as 1 and 0; anything else
// (strings, null, objects, arrays, numbers beyond the float range) is skipped.
std::vector<float> tableOf(const Json& array) {
    // Skipped elements leave no gap, so later ones move up: [0, null, true, 0.5] becomes 0, 1,
    // 0.5. readLegacyStepSeq keeps positions instead.
    std::vector<float> out;
    out.reserve(array.size());
    for (const Json& element : array) {
        if (element.is_boolean()) {
            out.push_back(element.get<bool>() ? 1.0f : 0.0f);
        } else if (const std::optional<float> x = floatOf(&element)) {
            out.push_back(*x);
        }
    }
    return out;
}

// An absent or unusable coordinate counts as 0, so an empty object is still a point at 0, 0, 0 and
// counts towards kMinShapePoints.
float pointField(const Json& point, std::string_view key) { return floatOf(member(point, key)).value_or(0.0f); }

void readTags(const Json& tags, Patch& patch) {
    takeString(tags, "category", patch.category);
    takeString(tags, "complexity", patch.complexity);
    if (const Json* character = member(tags, "character"); character && character->is_array()) {
        for (const Json& tag : *character) {
            if (tag.is_string()) patch.tags.push_back(tag.get_ref<const std::string&>());
        }
    }
}

BundledWavetable readBundledWavetable(const Json& object) {
    BundledWavetable out;
    takeString(object, "path", out.path);
    takeString(object, "name", out.name);
    takeString(object, "sourceFile", out.sourceFile);
    if (auto n = u32NumberOf(member(object, "frameCount"))) out.frameCount = *n;
    if (auto n = u32NumberOf(member(object, "frameSize"))) out.frameSize = *n;
    return out;
}

BundledSample readBundledSample(const Json& object) {
    BundledSample out;
    takeString(object, "path", out.path);
    takeString(object, "name", out.name);
    takeString(object, "sourceFile", out.sourceFile);
    if (auto n = u32NumberOf(member(object, "length"))) out.length = *n;
    if (auto n = u32NumberOf(member(object, "channels"))) out.channels = *n;
    if (auto rate = numberOf(member(object, "sourceRate"))) out.sourceRate = *rate;
    return out;
}

PatchRouting readRouting(const Json& object) {
    PatchRouting out;
    takeString(object, "source", out.source);
    takeString(object, "target", out.target);
    if (auto x = floatOf(member(object, "depth"))) out.depth = *x;
    takeString(object, "scope", out.scope);
    if (out.scope.empty()) out.scope = "global";
    if (auto on = boolOf(member(object, "audioRate"))) out.audioRate = *on;
    if (auto x = floatOf(member(object, "slewMs"))) out.slewMs = *x;
    return out;
}

std::optional<PatchLfoShape> readLfoShape(const Json& object) {
    PatchLfoShape out;
    if (auto n = low32Of(member(object, "lfo"))) out.lfo = *n;
    const Json* table = member(object, "table");
    if (!table || !table->is_array()) return std::nullopt;
    out.points = tableOf(*table);
    if (out.points.empty()) return std::nullopt;
    return out;
}

std::optional<PatchMseg> readLegacyMseg(const Json& object) {
    PatchMseg out;
    if (auto n = low32Of(member(object, "mseg"))) out.mseg = *n;
    if (auto n = int32Of(member(object, "sustain"))) out.shape.sustain = *n;
    if (auto n = int32Of(member(object, "loopStart"))) out.shape.loopStart = *n;
    if (auto n = int32Of(member(object, "loopEnd"))) out.shape.loopEnd = *n;
    if (const Json* points = member(object, "points"); points && points->is_array()) {
        // Only a real array replaces the default shape's points. Without one, the MSEG is kept
        // with the points PatchMseg starts with; with one, the defaults must go first or the
        // document's points would be appended to them.
        out.shape.points.clear();
        for (const Json& point : *points) {
            if (!point.is_object()) continue;
            out.shape.points.push_back({pointField(point, "t"), pointField(point, "v"), pointField(point, "c")});
        }
        // The count is of object elements, not of array elements: [{}, 3, null] yields one point,
        // so the whole MSEG is dropped, its sustain and loop values included.
        if (out.shape.points.size() < kMinShapePoints) return std::nullopt;
    }
    return out;
}

PatchStepSeq readLegacyStepSeq(const Json& object) {
    PatchStepSeq out;
    if (auto n = low32Of(member(object, "stepseq"))) out.index = *n;
    if (auto n = int32Of(member(object, "length"))) out.length = *n;
    if (const Json* values = member(object, "values"); values && values->is_array()) {
        // Steps are matched by position: an unusable element leaves that step at its default and
        // does not shift the later ones. Elements after the sixteenth are ignored, and a shorter
        // array leaves the remaining steps alone.
        for (std::size_t i = 0; i < kStepCount && i < values->size(); ++i) {
            if (auto x = floatOf(&(*values)[i])) out.values[i] = *x;
        }
    }
    return out;
}

std::optional<PatchKnobMotion> readLegacyKnobMotion(const Json& object) {
    PatchKnobMotion out;
    takeString(object, "target", out.param);
    if (auto x = floatOf(member(object, "length"))) out.lengthSeconds = *x;
    if (auto x = floatOf(member(object, "amount"))) out.amount = *x;
    if (const Json* points = member(object, "points"); points && points->is_array()) {
        for (const Json& point : *points) {
            if (!point.is_object()) continue;
            out.points.push_back({pointField(point, "t"), pointField(point, "v"), pointField(point, "c")});
        }
    }
    if (out.points.size() < kMinShapePoints) return std::nullopt;
    // The first points in time, as many as the engine plays.
    std::stable_sort(out.points.begin(), out.points.end(),
                     [](const MotionPoint& a, const MotionPoint& b) { return a.t < b.t; });
    // Has to come after the sort, since the limit is meant to keep the front of the list. Points
    // with equal times stay in document order thanks to the stable sort, and floatOf lets no NaN
    // into `t`, which would break the comparison.
    lumo::dsp::limitKnobMotionPoints(out.points);
    return out;
}

void readLegacySimpleMeta(const Json& object, Patch& patch) {
    SimpleMeta& meta = patch.simpleMeta;
    patch.savedFromSimple = true;
    takeString(object, "timbreName", meta.timbreName);
    takeString(object, "timbreCategory", meta.timbreCategory);
    if (const Json* steps = member(object, "blockSteps"); steps && steps->is_array()) {
        for (std::size_t i = 0; i < kLegacyBlockStepCount && i < steps->size(); ++i) {
            if (auto n = int32Of(&(*steps)[i])) meta.blockSteps[i] = *n;
        }
    }
    meta.metaVersion = low32Of(member(object, "metaVersion")).value_or(1);
    if (const Json* character = member(object, "character"); character && character->is_array()) {
        for (const Json& entry : *character) {
            // An entry that is no object gives a null member and is skipped the same way as one
            // without a string id. A missing position does not cost the entry: it gets 0.5.
            std::optional<std::string> id = stringOf(member(entry, "id"));
            if (!id) continue;
            meta.character.push_back(
                {std::move(*id), floatOf(member(entry, "pos")).value_or(kDefaultCharacterValue)});
        }
    }
    if (auto x = floatOf(member(object, "padX"))) meta.padX = *x;
    if (auto x = floatOf(member(object, "padY"))) meta.padY = *x;
    if (auto on = boolOf(member(object, "padActive"))) meta.padActive = *on;
    if (const Json* effects = member(object, "effects"); effects && effects->is_array()) {
        for (const Json& entry : *effects) {
            std::optional<std::string> id = stringOf(member(entry, "id"));
            if (!id) continue;
            SimpleEffect effect;
            effect.name = std::move(*id);
            effect.on = boolOf(member(entry, "on")).value_or(false);
            effect.amount = floatOf(member(entry, "amount")).value_or(kDefaultCharacterValue);
            effect.variantPosition = floatOf(member(entry, "character")).value_or(kDefaultCharacterValue);
            meta.effects.push_back(std::move(effect));
        }
    }
}

// Calls `read` for every object element of the array under the key.
template <class Read>
void forEachObject(const Json& root, std::string_view key, Read&& read) {
    const Json* array = member(root, key);
    if (!array || !array->is_array()) return;
    for (const Json& element : *array) {
        if (element.is_object()) read(element);
    }
}

template <class Record>
void appendIf(std::vector<Record>& list, std::optional<Record>&& record) {
    if (record) list.push_back(std::move(*record));
}

// These are the scopes for which a missing tone is filled in. For another scope convertTapeTone
// must not run, as it would add a tape parameter that the section preset did not have.
bool scopeStoresTapeTone(PatchScope scope) {
    return scope == PatchScope::Complete || scope == PatchScope::Effects || scope == PatchScope::Tape;
}

void convertTapeTone(Patch& patch) {
    bool found = false;
    for (PatchParam& param : patch.parameters) {
        if (param.id != kTapeToneId) continue;
        param.value = legacyTapeTone(param.value);
        found = true;
    }
    // A document without the parameter is given the old value 0.5 in its new form: a cutoff of
    // about 4228 Hz, hence about 0.156. It goes at the end, outside the name order of the other
    // parameters.
    if (!found) patch.parameters.push_back({std::string(kTapeToneId), legacyTapeTone(0.5f)});
}

void readDocument(const Json& root, Patch& patch) {
    takeString(root, "name", patch.name);
    // A missing version, or one that is not a JSON integer, counts as 1 and so falls on the
    // converting side of the test at the end.
    const std::int32_t version = int32Of(member(root, "version")).value_or(1);
    if (auto scope = stringOf(member(root, "scope"))) patch.scope = static_cast<PatchScope>(scopeFromName(*scope));
    takeString(root, "effectTarget", patch.effectTarget);
    if (const Json* tags = member(root, "tags"); tags && tags->is_object()) readTags(*tags, patch);
    takeString(root, "wavetable1", patch.wavetable1);
    takeString(root, "wavetable2", patch.wavetable2);
    takeString(root, "sample1", patch.sample1);
    takeString(root, "sample2", patch.sample2);
    takeString(root, "sample3", patch.sample3);
    forEachObject(root, "bundledWavetables",
                  [&](const Json& e) { patch.bundledWavetables.push_back(readBundledWavetable(e)); });
    forEachObject(root, "bundledSamples", [&](const Json& e) { patch.bundledSamples.push_back(readBundledSample(e)); });
    if (const Json* params = member(root, "parameters"); params && params->is_object()) {
        // nlohmann keeps object members sorted by their names' bytes.
        for (const auto& [id, value] : params->items()) {
            if (auto x = floatOf(&value)) patch.parameters.push_back({id, *x});
        }
    }
    forEachObject(root, "modRoutings", [&](const Json& e) { patch.modRoutings.push_back(readRouting(e)); });
    forEachObject(root, "lfoShapes", [&](const Json& e) { appendIf(patch.lfoShapes, readLfoShape(e)); });
    forEachObject(root, "msegs", [&](const Json& e) { appendIf(patch.msegs, readLegacyMseg(e)); });
    forEachObject(root, "stepSeqs", [&](const Json& e) { patch.stepSeqs.push_back(readLegacyStepSeq(e)); });
    forEachObject(root, "knobMotions", [&](const Json& e) { appendIf(patch.knobMotions, readLegacyKnobMotion(e)); });
    if (const Json* macros = member(root, "macros"); macros && macros->is_array()) {
        // Macros are taken four or two at a time: five entries give the first four, three give the
        // first two, and a single one gives none. Within that count, an unusable element leaves
        // its macro unchanged.
        const std::size_t usable = macros->size() >= kMacroCount ? kMacroCount : macros->size() >= 2 ? 2 : 0;
        for (std::size_t i = 0; i < usable; ++i) {
            if (auto x = floatOf(&(*macros)[i])) patch.macros[i] = *x;
        }
    }
    if (const Json* names = member(root, "macroNames"); names && names->is_array()) {
        for (std::size_t i = 0; i < kMacroCount && i < names->size(); ++i) {
            if (auto name = stringOf(&(*names)[i])) patch.macroNames[i] = std::move(*name);
        }
    }
    if (auto on = boolOf(member(root, "mpeEnabled"))) patch.mpeEnabled = *on;
    if (const Json* shaper = member(root, "volumeShaper"); shaper && shaper->is_object()) {
        if (const Json* table = member(*shaper, "table"); table && table->is_array()) {
            // Replaces the shaper even when no element is usable, which leaves it empty;
            // readLfoShape drops such a table instead.
            patch.volumeShaper = tableOf(*table);
        }
    }
    takeString(root, "savedFromMode", patch.savedFromMode);
    takeString(root, "script", patch.script);
    if (const Json* simple = member(root, "simpleMeta"); simple && simple->is_object()) readLegacySimpleMeta(*simple, patch);

    // Must stay after the scope and the parameters: the scope decides whether to convert, and a
    // conversion before the parameters were read would find nothing and add a second tone. Version
    // 5 converts, version 6 does not.
    if (version < kTapeToneVersion && scopeStoresTapeTone(patch.scope)) convertTapeTone(patch);
}

} // namespace

float legacyTapeTone(float oldTone) {
    constexpr double kOldPole = 0.85;
    constexpr double kOldRate = 48000.0;
    constexpr double kFloorHz = 2000.0;
    constexpr double kNeutral = 0.5;
    const double old = oldTone;
    // Written as a negated test so that NaN, for which > is false, leaves here too.
    if (!(old > 0.0)) return static_cast<float>(kNeutral);
    const double keep = 1.0 - kOldPole * old;
    // At 1 / 0.85 and above the old cutoff has no finite value; the tone's
    // limit as the cutoff grows is 0.5.
    if (!(keep > 0.0)) return static_cast<float>(kNeutral);
    // With `keep` above 0 and at most 1 the logarithm is not positive, so fc is not below 0. An
    // old tone of 1 gives keep 0.15, fc about 14493 Hz and a result of about 0.314.
    const double fc = -std::log(keep) * kOldRate / (2.0 * std::numbers::pi);
    // Below the floor the formula would go negative: an old tone of 0.2 means about 1424 Hz, which
    // would give about -0.09. The test also keeps an fc of 0, from a tone so small that `keep`
    // rounds to 1, out of the division. Old tones up to about 0.27 end here.
    if (fc <= kFloorHz) return 0.0f;
    return static_cast<float>((1.0 - std::sqrt(kFloorHz / fc)) * 0.5);
}

std::optional<Patch> readLegacyDocument(std::string_view text) {
    // Without exceptions the parser gives a discarded value for text that is
    // not strict JSON (comments included); nothing else it does can throw but
    // running out of memory, which ends this read and nothing else.
    try {
        const Json root = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                                      /*ignore_comments=*/false);
        if (root.is_discarded() || !root.is_object()) return std::nullopt;
        Patch patch;
        readDocument(root, patch);
        // readDocument keeps the document's own version in a local and does not write it to the
        // patch, so the current one is set here for old and new documents alike.
        patch.version = kCurrentPatchVersion;
        return patch;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

Patch readLegacyPatch(std::string_view text) { return readLegacyDocument(text).value_or(Patch{}); }

} // namespace lumo::instrument
