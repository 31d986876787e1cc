#pragma once
// One sound as plain data: everything that makes up an instrument (or one
// section of it) apart from the audio of wavetables and samples, which it names
// by reference. Value types only: they own their strings and vectors and carry
// no behaviour beyond construction.
#include "engine/audition_motif.h"
#include "engine/dsp/modulation/mseg.h"
#include "engine/param_address.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumo::instrument {

// A stored parameter value in the row's own units (choice rows hold the index).
struct PatchParam {
    std::string id;
    float value = 0.0f;
};

struct PatchRouting {
    std::string source;  // a modulation source name
    std::string target;  // a row id
    float depth = 0.0f;
    std::string scope;   // "global", "per_voice" or "per_note_capture"
    bool audioRate = false;
    float slewMs = 0.0f;
};

// A drawn LFO shape: 256 values in -1..1.
struct PatchLfoShape {
    std::uint32_t lfo = 0;
    std::vector<float> points;
};

struct PatchMseg {
    std::uint32_t mseg = 0;
    lumo::dsp::Mseg shape;  // starts as the default three-point shape
};

struct PatchStepSeq {
    std::uint32_t index = 0;
    std::array<float, 16> values{};
    std::int32_t length = 16;
};

// One point of a drawn knob motion: t along the motion (0..1), value -1..1.
struct MotionPoint {
    float t = 0.0f;
    float value = 0.0f;
    float curve = 0.0f;
};

struct PatchKnobMotion {
    std::string param;  // a row id
    float lengthSeconds = 1.0f;
    float amount = 1.0f;
    std::vector<MotionPoint> points;
};

// An imported wavetable carried in a sound bundle.
struct BundledWavetable {
    std::string path;        // the asset key
    std::string sourceFile;
    std::string name;
    std::uint32_t frameCount = 0;
    std::uint32_t frameSize = 2048;
};

// An imported sample carried in a sound bundle.
struct BundledSample {
    std::string path;
    std::string sourceFile;
    std::string name;
    std::uint32_t length = 0;  // frames
    std::uint32_t channels = 1;
    double sourceRate = 44100.0;
};

struct SimpleCharacter {
    std::string name;
    float amount = 0.0f;
};

struct SimpleEffect {
    std::string name;
    bool on = false;
    float amount = 0.0f;
    float variantPosition = 0.0f;
};

// The simple mode's description of a sound; the engine never reads it.
struct SimpleMeta {
    std::uint32_t metaVersion = 2;
    std::string timbreName;
    std::string timbreCategory;
    std::array<std::int32_t, 5> blockSteps{-1, -1, -1, -1, -1};  // -1: unset
    std::vector<SimpleCharacter> character;
    float padX = 0.5f;
    float padY = 0.5f;
    bool padActive = false;
    std::vector<SimpleEffect> effects;
};

struct Patch {
    std::string name;
    std::uint32_t version = 6;
    PatchScope scope = PatchScope::Complete;
    std::string category;
    std::string complexity;
    std::vector<std::string> tags;
    std::string effectTarget;
    std::string wavetable1, wavetable2;
    std::string sample1, sample2, sample3;
    std::vector<PatchParam> parameters;
    std::vector<PatchRouting> modRoutings;
    std::vector<PatchLfoShape> lfoShapes;
    std::vector<PatchMseg> msegs;
    std::vector<PatchStepSeq> stepSeqs;
    std::vector<PatchKnobMotion> knobMotions;
    std::vector<BundledWavetable> bundledWavetables;
    std::vector<BundledSample> bundledSamples;
    std::array<float, 4> macros{};
    std::array<std::string, 4> macroNames;
    bool mpeEnabled = false;
    SimpleMeta simpleMeta;
    bool savedFromSimple = false;
    std::string savedFromMode;
    std::optional<AuditionMotif> auditionMotif;
    std::string script;
    std::vector<float> volumeShaper;
};

// A patch together with the raw bytes of the audio files it imported, by
// import name.
struct PatchBundle {
    Patch patch;
    std::map<std::string, std::vector<std::uint8_t>> imports;

    // Moves the bundle into an engaged optional; the source keeps an empty map.
    static std::optional<PatchBundle> intoOptional(PatchBundle&& bundle) {
        std::optional<PatchBundle> out(std::move(bundle));
        bundle.imports.clear();
        return out;
    }
};

} // namespace lumo::instrument
