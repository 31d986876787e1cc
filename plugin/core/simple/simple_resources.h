#pragma once
// What the simple mode knows about sounds, compiled into the plug-in: the
// character maps (a named control whose position walks through a few labelled
// settings of some parameters), the timbre index (starting sounds grouped in
// categories) and the effect catalogue (eleven effects with their bypass and
// mix rows and named variants).
//
// The maps and the index are JSON texts under resources/simple, embedded at
// build time; the catalogue is a table in code. Each of characterMaps(),
// timbreIndex() and simpleEffects() is built on its first call (a guarded
// function-local static, so concurrent first calls build it once) and is
// read-only afterwards. Problems with the built-in texts go to the standard
// error stream and leave the simple mode without maps or timbres.
#include "engine/param_row.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::instrument {

// One built-in text: its name ("timbres/index.json") and its bytes, not
// zero-terminated.
struct SimpleResource {
    const char* name;
    const unsigned char* text;
    std::size_t length;
};

// The built-in texts: the tone and density maps and the timbre index.
std::span<const SimpleResource> simpleResources();

// The text of the resource with exactly this name; an empty text, after a line
// on the standard error stream, when there is none.
std::string_view findSimpleResource(std::string_view name);

// One parameter value: a row of the parameter table and a value in its units
// (choice rows take the choice index).
struct ParamValue {
    std::uint32_t row = 0;
    float value = 0.0f;
};

// A routing that a character step lists (source a ModSource, scope a ModScope).
struct MapRouting {
    std::uint32_t source = 29;
    std::uint32_t target = static_cast<std::uint32_t>(kNoParam);
    float depth = 0.0f;
    std::uint32_t scope = 0;
};

struct CharacterStep {
    std::string label;
    std::vector<ParamValue> values;
    std::vector<MapRouting> routings;
};

struct CharacterMap {
    std::string name;
    std::vector<CharacterStep> steps;  // position 0 is the first, 1 the last
};

struct CharacterMapEntry {
    std::string key;  // the short name: "tone"
    CharacterMap map;
};

// The maps the simple sound model reads, in this order.
inline constexpr std::array<std::string_view, 2> characterMapNames = {"tone", "density"};

// Every map of characterMapNames that loads with at least one step, resolved.
const std::vector<CharacterMapEntry>& characterMaps();

// A map text: {"name": ..., "steps": [{"label", "params": {id: number},
// "routings": [{"source", "target", "depth", "scope"}]}]}. A text that is not
// JSON gives an empty map (after a line on the standard error stream); keys
// that name no parameter and values that are not numbers are skipped, and so
// are routings whose source or target is unknown.
CharacterMap parseCharacterMap(std::string_view text);

// Makes every step list the same rows, sorted by row: a row a step lacks takes
// the value the last earlier step gave it, or the row's table default when no
// earlier step set it.
void resolveCharacterSteps(CharacterMap& map);

// The ModSource of a source name of the map format: "LFO1".."LFO4", "ModEnv1",
// "ModEnv2", "Macro1".."Macro4"; 29 (none) for any other text.
std::uint32_t characterMapSource(std::string_view name);

// One starting sound.
struct Timbre {
    std::string name;
    std::string wavetable;  // a factory wavetable reference: "factory:saw"
    float defaultWtPosition = 0.0f;
    bool osc2Enabled = false;
    float subLevel = 0.0f;
    float noiseLevel = 0.0f;
    std::vector<float> brightnessMap;  // oscillator 1's table position along the sound map's x
    std::vector<float> harshnessMap;
    std::vector<ParamValue> extraParams;
};

struct TimbreCategory {
    std::string name;
    std::vector<Timbre> timbres;
};

struct TimbreIndex {
    std::vector<TimbreCategory> categories;
};

// The index text: {"categories": [{"name", "timbres": [timbre objects]}]}, all in
// file order. A text that is not JSON gives an empty index after a line on the
// standard error stream.
TimbreIndex parseTimbreIndex(std::string_view text);

const TimbreIndex& timbreIndex();

struct SimpleEffectVariant {
    const char* name;
    std::vector<ParamValue> values;
};

// One row of the effect catalogue.
struct SimpleEffectEntry {
    const char* id;
    const char* name;
    const char* description;
    std::uint32_t bypassRow;  // 0 on, 1 bypassed
    std::uint32_t mixRow;     // kNoParam: the effect has none
    float defaultAmount;
    std::vector<SimpleEffectVariant> variants;
};

// The eleven effects of the simple mode, in the order it shows them.
const std::vector<SimpleEffectEntry>& simpleEffects();

} // namespace lumo::instrument
