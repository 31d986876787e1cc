/*
 * Turns embedded JSON texts and one table in code into the data from which the simple mode plans
 * its parameter values. A text is looked up by name, parsed into a tolerant JSON value and copied
 * into plain structs, so no JSON object outlives its parser. Character maps then take one more
 * step, in which resolveCharacterSteps() gives their steps a common set of rows, because the later
 * blending walks the rows of one step and looks for them in the next. Bad entries inside a
 * readable text are skipped or read as zero or empty, while an unreadable text yields an empty
 * result.
 */
#include "plugin/core/simple/simple_resources.h"

#include "engine/param_address.h"
#include "engine/param_table.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

namespace lumo::instrument {

namespace embedded {
extern const unsigned char simpleToneMap[];
extern const std::size_t simpleToneMapSize;
extern const unsigned char simpleDensityMap[];
extern const std::size_t simpleDensityMapSize;
extern const unsigned char simpleTimbreIndex[];
extern const std::size_t simpleTimbreIndexSize;
} // namespace embedded

namespace {

using Json = nlohmann::json;

// The parse itself never throws: a text that is not JSON gives a discarded value.
Json parseText(std::string_view text) {
    // The range is given by its length because the embedded bytes have no terminating zero. The
    // null argument means no parser callback. Callers must test is_discarded() before reading the
    // result; an empty text, as findSimpleResource() returns for an unknown name, also ends up
    // discarded.
    return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

// A JSON number that a float holds; anything else (other kinds, magnitudes
// beyond the float range) is no number.
bool floatOf(const Json& value, float& out) {
    if (!value.is_number()) return false;
    const double d = value.get<double>();
    // The test is written as a negated "within range" so that NaN, for which every comparison is
    // false, is rejected together with infinities and values such as 1e39. Without it the cast to
    // float could be undefined.
    if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max()))) return false;
    out = static_cast<float>(d);
    return true;
}

// Returns null both for a missing key and for a value that is not an object, so the readers below
// accept any JSON shape. The pointer leads into the parent value and is valid only while that
// document lives.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string stringOf(const Json& object, const char* key) {
    const Json* v = member(object, key);
    return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

// A missing key, a wrong kind and an out-of-range number all read as 0, so a caller can't tell
// them from a stored 0.
float numberOf(const Json& object, const char* key) {
    const Json* v = member(object, key);
    float out = 0.0f;
    return v != nullptr && floatOf(*v, out) ? out : 0.0f;
}

bool boolOf(const Json& object, const char* key) {
    const Json* v = member(object, key);
    return v != nullptr && v->is_boolean() && v->get<bool>();
}

// Items that are not numbers are dropped, not replaced, so later items move up: [0.1, "x", 0.3]
// gives two samples. As readMap() spreads the samples evenly over 0..1, a dropped item changes the
// position of the others.
std::vector<float> numbersOf(const Json& object, const char* key) {
    std::vector<float> out;
    const Json* v = member(object, key);
    if (v == nullptr || !v->is_array()) return out;
    for (const Json& item : *v) {
        float f = 0.0f;
        if (floatOf(item, f)) out.push_back(f);
    }
    return out;
}

// An object of parameter id -> number, in the object's (sorted) key order.
std::vector<ParamValue> paramValuesFromJson(const Json* value) {
    std::vector<ParamValue> out;
    if (value == nullptr || !value->is_object()) return out;
    for (auto it = value->begin(); it != value->end(); ++it) {
        // The key order is that of the id texts, not of the row numbers, which is why
        // resolveCharacterSteps() sorts again by row.
        const int row = paramIndexForId(it.key());
        float v = 0.0f;
        if (row == kNoParam || !floatOf(it.value(), v)) continue;
        out.push_back({static_cast<std::uint32_t>(row), v});
    }
    return out;
}

// The numbers are ModScope values. A missing or unknown scope gives 0 and does not cause the
// routing to be dropped.
std::uint32_t scopeOfText(std::string_view text) {
    if (text == "PerVoice") return 1;
    if (text == "PerNoteCapture") return 2;
    return 0;
}

// Follows the order of characterMapNames, which planEdits() does not depend on since it finds maps
// by key. The key "tone" becomes "character_maps/tone.json", and that must equal a name in
// simpleResources() letter for letter.
std::vector<CharacterMapEntry> loadCharacterMaps() {
    std::vector<CharacterMapEntry> entries;
    for (const std::string_view key : characterMapNames) {
        const std::string name = "character_maps/" + std::string(key) + ".json";
        CharacterMap map = parseCharacterMap(findSimpleResource(name));
        // A missing text, an unreadable one and one without a step list all arrive here as a map
        // without steps. Leaving it out means a setting of that name has no effect on the plan.
        if (map.steps.empty()) continue;
        resolveCharacterSteps(map);
        entries.push_back({std::string(key), std::move(map)});
    }
    return entries;
}

// Builds the catalogue in display order. The variants of an effect are points along a position
// from 0 to 1, evenly spaced, so their order and number matter: with the five of "space", position
// 0.5 is exactly Hall, but a sixth would move it halfway between two neighbours and alter saved
// sounds. These variants do not pass through resolveCharacterSteps(), so all variants of one
// effect must list the same rows.
std::vector<SimpleEffectEntry> buildSimpleEffects() {
    using R = ParamRow;
    // Row enumerators arrive as int and are stored unsigned, as ParamValue needs. The listed order
    // is kept.
    auto v = [](std::initializer_list<std::pair<int, float>> values) {
        std::vector<ParamValue> out;
        for (const auto& [row, value] : values) out.push_back({static_cast<std::uint32_t>(row), value});
        return out;
    };
    // The "no row" marker in the unsigned type of mixRow; planEdits() compares against the same
    // conversion.
    constexpr std::uint32_t kNoMix = kNoParam;
    std::vector<SimpleEffectEntry> effects;
    effects.push_back({"space", "Space", "The room the sound sits in.", R::reverb_bypass, R::reverb_mix, 0.25f,
                       {{"Booth", v({{R::reverb_size, 0.15f}, {R::reverb_damp, 0.7f}, {R::reverb_pre_delay, 0.0f}})},
                        {"Room", v({{R::reverb_size, 0.35f}, {R::reverb_damp, 0.55f}, {R::reverb_pre_delay, 0.01f}})},
                        {"Hall", v({{R::reverb_size, 0.6f}, {R::reverb_damp, 0.4f}, {R::reverb_pre_delay, 0.03f}})},
                        {"Cathedral",
                         v({{R::reverb_size, 0.85f}, {R::reverb_damp, 0.25f}, {R::reverb_pre_delay, 0.05f}})},
                        {"Endless", v({{R::reverb_size, 1.0f}, {R::reverb_damp, 0.1f}, {R::reverb_pre_delay, 0.08f}})}}});
    // Each variant gives delay_time_r a somewhat longer value than delay_time_l, 0.38 against 0.45
    // for Medium, so the two do not repeat in step.
    effects.push_back(
        {"echo", "Echo", "Repeats that trail behind the note.", R::delay_bypass, R::delay_mix, 0.25f,
         {{"Slap", v({{R::delay_time_l, 0.08f}, {R::delay_time_r, 0.1f}, {R::delay_feedback, 0.1f}})},
          {"Short", v({{R::delay_time_l, 0.2f}, {R::delay_time_r, 0.24f}, {R::delay_feedback, 0.25f}})},
          {"Medium", v({{R::delay_time_l, 0.38f}, {R::delay_time_r, 0.45f}, {R::delay_feedback, 0.4f}})},
          {"Long", v({{R::delay_time_l, 0.6f}, {R::delay_time_r, 0.72f}, {R::delay_feedback, 0.55f}})},
          {"Cascade", v({{R::delay_time_l, 0.8f}, {R::delay_time_r, 0.95f}, {R::delay_feedback, 0.7f}})}}});
    // With four variants the initial position 0.5 falls between two of them: 3 * 0.5 = 1.5,
    // halfway from Classic to Lush. A blended chorus_rate is then 1.0 and chorus_depth 0.45.
    effects.push_back({"width", "Width", "Spreads the sound across the stereo field.", R::chorus_bypass,
                       R::chorus_mix, 0.3f,
                       {{"Gentle", v({{R::chorus_rate, 0.4f}, {R::chorus_depth, 0.2f}})},
                        {"Classic", v({{R::chorus_rate, 0.8f}, {R::chorus_depth, 0.35f}})},
                        {"Lush", v({{R::chorus_rate, 1.2f}, {R::chorus_depth, 0.55f}})},
                        {"Seasick", v({{R::chorus_rate, 2.0f}, {R::chorus_depth, 0.8f}})}}});
    effects.push_back(
        {"sweep", "Sweep", "A moving notch that whooshes through the sound.", R::phaser_bypass, R::phaser_mix, 0.4f,
         {{"Slow", v({{R::phaser_rate, 0.15f}, {R::phaser_depth, 0.5f}, {R::phaser_feedback, 0.2f}})},
          {"Walk", v({{R::phaser_rate, 0.5f}, {R::phaser_depth, 0.65f}, {R::phaser_feedback, 0.4f}})},
          {"Swirl", v({{R::phaser_rate, 1.2f}, {R::phaser_depth, 0.8f}, {R::phaser_feedback, 0.6f}})},
          {"Dizzy", v({{R::phaser_rate, 3.0f}, {R::phaser_depth, 0.95f}, {R::phaser_feedback, 0.75f}})}}});
    // With three variants, position 0.5 gives 2 * 0.5 = 1, exactly the middle one.
    effects.push_back(
        {"jet", "Jet", "A metallic sweep, harder edged than Sweep.", R::flanger_bypass, R::flanger_mix, 0.4f,
         {{"Drift", v({{R::flanger_rate, 0.1f}, {R::flanger_depth, 0.4f}, {R::flanger_feedback, 0.3f}})},
          {"Jet", v({{R::flanger_rate, 0.4f}, {R::flanger_depth, 0.65f}, {R::flanger_feedback, 0.55f}})},
          {"Metal", v({{R::flanger_rate, 1.0f}, {R::flanger_depth, 0.85f}, {R::flanger_feedback, 0.75f}})}}});
    effects.push_back(
        {"wobble_filter", "Wobble Filter", "A filter that opens and closes on its own.", R::autofilter_bypass,
         R::autofilter_mix, 0.5f,
         {{"Breathe", v({{R::autofilter_rate, 0.2f}, {R::autofilter_depth, 0.35f}, {R::autofilter_reso, 0.2f}})},
          {"Pulse", v({{R::autofilter_rate, 1.0f}, {R::autofilter_depth, 0.6f}, {R::autofilter_reso, 0.4f}})},
          {"Chop", v({{R::autofilter_rate, 4.0f}, {R::autofilter_depth, 0.85f}, {R::autofilter_reso, 0.6f}})}}});
    // tape_tone falls while the other three values rise, so moving along the position changes them
    // in opposite directions.
    effects.push_back(
        {"warmth", "Warmth", "Tape softness and a little wobble.", R::tape_bypass, R::tape_mix, 0.5f,
         {{"Clean",
           v({{R::tape_drive, 0.15f}, {R::tape_wow, 0.05f}, {R::tape_flutter, 0.05f}, {R::tape_tone, 0.1971f}})},
          {"Warm",
           v({{R::tape_drive, 0.35f}, {R::tape_wow, 0.15f}, {R::tape_flutter, 0.12f}, {R::tape_tone, 0.1315f}})},
          {"Worn",
           v({{R::tape_drive, 0.6f}, {R::tape_wow, 0.35f}, {R::tape_flutter, 0.3f}, {R::tape_tone, 0.0285f}})}}});
    // Edge and Crunch share a dist_mode and differ only in drive; from Hard onwards both rows
    // change.
    effects.push_back({"grit", "Grit", "Dirt and edge, from a little to a lot.", R::dist_bypass, R::dist_mix, 0.5f,
                       {{"Edge", v({{R::dist_drive, 0.2f}, {R::dist_mode, 0.0f}})},
                        {"Crunch", v({{R::dist_drive, 0.45f}, {R::dist_mode, 0.0f}})},
                        {"Hard", v({{R::dist_drive, 0.7f}, {R::dist_mode, 1.0f}})},
                        {"Fold", v({{R::dist_drive, 0.85f}, {R::dist_mode, 2.0f}})},
                        {"Crush", v({{R::dist_drive, 0.9f}, {R::dist_mode, 3.0f}})}}});
    effects.push_back(
        {"glue", "Glue", "Pulls the low, middle and top together.", R::mbsat_bypass, R::mbsat_mix, 0.4f,
         {{"Light", v({{R::mbsat_low_drive, 0.15f}, {R::mbsat_mid_drive, 0.15f}, {R::mbsat_high_drive, 0.1f}})},
          {"Solid", v({{R::mbsat_low_drive, 0.35f}, {R::mbsat_mid_drive, 0.3f}, {R::mbsat_high_drive, 0.2f}})},
          {"Heavy", v({{R::mbsat_low_drive, 0.6f}, {R::mbsat_mid_drive, 0.5f}, {R::mbsat_high_drive, 0.35f}})}}});
    // Division choices: 0 is 1/4, 3 is 1/8, 10 is 1/2.
    effects.push_back({"pump", "Pump", "A rhythmic duck, in time with the host.", R::volshaper_bypass,
                       R::volshaper_mix, 0.6f,
                       {{"Half", v({{R::volshaper_division, 10.0f}})},
                        {"Quarter", v({{R::volshaper_division, 0.0f}})},
                        {"Eighth", v({{R::volshaper_division, 3.0f}})}}});
    // Without a mix row the amount of this effect is never written, so its default of 0 has no
    // influence. The eq_high_gain set here replaces the one from a character map, while the offset
    // of the sound map is still added on top.
    effects.push_back(
        {"tone_shape", "Tone Shape", "Lifts or trims the low and top ends.", R::eq_bypass, kNoMix, 0.0f,
         {{"Dark", v({{R::eq_low_gain, 3.0f}, {R::eq_mid_gain, 0.0f}, {R::eq_high_gain, -5.0f}})},
          {"Neutral", v({{R::eq_low_gain, 0.0f}, {R::eq_mid_gain, 0.0f}, {R::eq_high_gain, 0.0f}})},
          {"Bright", v({{R::eq_low_gain, -2.0f}, {R::eq_mid_gain, 0.0f}, {R::eq_high_gain, 4.0f}})},
          {"Scooped", v({{R::eq_low_gain, 4.0f}, {R::eq_mid_gain, -4.0f}, {R::eq_high_gain, 4.0f}})}}});
    return effects;
}

} // namespace

// The span refers to a function-local static, so it stays valid after the return. The array size
// is spelled out and must equal the number of rows: a larger size would leave an entry with a null
// name, which findSimpleResource() would then compare.
std::span<const SimpleResource> simpleResources() {
    // The movement, punch and space maps are not carried: nothing reads them.
    static const std::array<SimpleResource, 3> kResources = {{
        {"character_maps/density.json", embedded::simpleDensityMap, embedded::simpleDensityMapSize},
        {"character_maps/tone.json", embedded::simpleToneMap, embedded::simpleToneMapSize},
        {"timbres/index.json", embedded::simpleTimbreIndex, embedded::simpleTimbreIndexSize},
    }};
    return kResources;
}

// Compares the full name with regard to case. The returned view points directly at the embedded
// bytes, without a copy, and must be read by length.
std::string_view findSimpleResource(std::string_view name) {
    for (const SimpleResource& r : simpleResources())
        if (name == r.name) return {reinterpret_cast<const char*>(r.text), r.length};
    // A string_view need not end in a zero, so the length is passed as the precision.
    std::fprintf(stderr, "orvanta: R1IVIZ resource %.*s is missing\n", static_cast<int>(name.size()), name.data());
    return {};
}

std::uint32_t characterMapSource(std::string_view name) {
    // Macro3 and Macro4 do not follow Macro2 in number (24 and 25 after 7), so the number can't be
    // computed from the digit in the name.
    static constexpr std::pair<std::string_view, std::uint32_t> kSources[] = {
        {"LFO1", 0},    {"LFO2", 1},    {"LFO3", 2},    {"LFO4", 3},     {"ModEnv1", 4},
        {"ModEnv2", 5}, {"Macro1", 6},  {"Macro2", 7},  {"Macro3", 24},  {"Macro4", 25},
    };
    for (const auto& [text, source] : kSources)
        if (name == text) return source;
    return 29;
}

// Reads as much as it can and leaves the gaps between steps open; the result needs
// resolveCharacterSteps() before characterStepEdits() can blend all its rows.
CharacterMap parseCharacterMap(std::string_view text) {
    CharacterMap map;
    const Json root = parseText(text);
    if (root.is_discarded()) {
        std::fprintf(stderr, "orvanta: a character map does not parse\n");
        return map;
    }
    map.name = stringOf(root, "name");
    const Json* steps = member(root, "steps");
    // The name is already set here, so the caller must judge a map by its steps, not by its name.
    if (steps == nullptr || !steps->is_array()) return map;
    for (const Json& s : *steps) {
        CharacterStep step;
        step.label = stringOf(s, "label");
        step.values = paramValuesFromJson(member(s, "params"));
        const Json* routings = member(s, "routings");
        if (routings != nullptr && routings->is_array()) {
            for (const Json& r : *routings) {
                const std::uint32_t source = characterMapSource(stringOf(r, "source"));
                const int target = paramIndexForId(stringOf(r, "target"));
                // A routing needs both ends. A missing depth, in contrast, is kept as 0.
                if (source == 29 || target == kNoParam) continue;
                step.routings.push_back(
                    {source, static_cast<std::uint32_t>(target), numberOf(r, "depth"), scopeOfText(stringOf(r, "scope"))});
            }
        }
        // The step is added even when nothing in it was usable. Dropping it would shift its
        // neighbours: in a map of three, the last step would stay at position 1 but the middle
        // would no longer be at 0.5.
        map.steps.push_back(std::move(step));
    }
    return map;
}

// Works in two passes: the first collects every row that any step names, the second walks the
// steps in order and fills what is missing. If three steps give a row 0.2, nothing and 0.9, the
// middle one receives 0.2. If only the third names it, the first two receive the table default; a
// later value is never carried backwards.
void resolveCharacterSteps(CharacterMap& map) {
    std::vector<std::uint32_t> rows;
    for (const CharacterStep& step : map.steps)
        for (const ParamValue& v : step.values)
            if (std::find(rows.begin(), rows.end(), v.row) == rows.end()) rows.push_back(v.row);

    std::unordered_map<std::uint32_t, float> last;
    for (CharacterStep& step : map.steps) {
        // A step's own values are recorded before its gaps are filled, so the next step inherits
        // from this one and not from an older one.
        for (const ParamValue& v : step.values) last[v.row] = v.value;
        for (const std::uint32_t row : rows) {
            const bool has = std::any_of(step.values.begin(), step.values.end(),
                                         [row](const ParamValue& v) { return v.row == row; });
            if (has) continue;
            const auto it = last.find(row);
            const float value = it != last.end() ? it->second : paramDefs[row].defaultValue;
            step.values.push_back({row, value});
            // A default that was filled in is carried on like a given value until a later step
            // sets the row.
            last[row] = value;
        }
        // Filled rows were appended at the end, so the order must be restored.
        std::stable_sort(step.values.begin(), step.values.end(),
                         [](const ParamValue& a, const ParamValue& b) { return a.row < b.row; });
    }
}

// Keeps the order and the count of the text's entries, because SimpleSound::chooseTimbre()
// addresses categories and timbres by position.
TimbreIndex parseTimbreIndex(std::string_view text) {
    TimbreIndex index;
    const Json root = parseText(text);
    if (root.is_discarded()) {
        std::fprintf(stderr, "orvanta: the timbre index does not parse\n");
        return index;
    }
    const Json* categories = member(root, "categories");
    if (categories == nullptr || !categories->is_array()) return index;
    for (const Json& c : *categories) {
        TimbreCategory category;
        category.name = stringOf(c, "name");
        const Json* timbres = member(c, "timbres");
        if (timbres != nullptr && timbres->is_array()) {
            for (const Json& t : *timbres) {
                Timbre timbre;
                timbre.name = stringOf(t, "name");
                timbre.wavetable = stringOf(t, "wavetable");
                timbre.defaultWtPosition = numberOf(t, "defaultWtPosition");
                timbre.osc2Enabled = boolOf(t, "osc2Enabled");
                timbre.subLevel = numberOf(t, "subLevel");
                timbre.noiseLevel = numberOf(t, "noiseLevel");
                timbre.brightnessMap = numbersOf(t, "brightnessMap");
                timbre.harshnessMap = numbersOf(t, "harshnessMap");
                timbre.extraParams = paramValuesFromJson(member(t, "extraParams"));
                // Added even if fields were missing or of the wrong kind; leaving it out would
                // renumber the timbres behind it.
                category.timbres.push_back(std::move(timbre));
            }
        }
        index.categories.push_back(std::move(category));
    }
    return index;
}

// The first call pays for the parsing. The reference stays valid afterwards, so callers may hold
// on to it.
const std::vector<CharacterMapEntry>& characterMaps() {
    static const std::vector<CharacterMapEntry> kMaps = loadCharacterMaps();
    return kMaps;
}

// SimpleSound::currentTimbre() hands out pointers into this object, which relies on it never being
// rebuilt.
const TimbreIndex& timbreIndex() {
    static const TimbreIndex kIndex = parseTimbreIndex(findSimpleResource("timbres/index.json"));
    return kIndex;
}

const std::vector<SimpleEffectEntry>& simpleEffects() {
    static const std::vector<SimpleEffectEntry> kEffects = buildSimpleEffects();
    return kEffects;
}

} // namespace lumo::instrument
