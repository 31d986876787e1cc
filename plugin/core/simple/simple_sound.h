#pragma once
// The model behind the simple mode's sound page: a starting timbre, the "tone"
// and "density" character controls, a sound map (brightness against
// harshness) and the eleven effect picks. Every change turns the whole set of
// choices into parameter values again and writes those that differ from the
// parameter store's inside each row's gesture (HeldGestures: one gesture per
// write, or per row for as long as the editor holds them), so the host
// records automatable edits and the engine takes them at its next block.
// Choosing a timbre also sets oscillator 1's wavetable through the patch edits.
//
// The choices themselves travel with a preset in its simple-mode block
// (describe / loadSavedBlock). Editor thread only.
#include "engine/param_store.h"
#include "engine/patch.h"
#include "plugin/core/patch_edits.h"
#include "plugin/core/simple/held_gestures.h"
#include "plugin/core/simple/simple_resources.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::instrument {

// What the planner reads.
struct SimpleChoices {
    std::vector<ParamValue> timbreEdits;  // the chosen timbre's base values
    std::vector<float> brightnessMap;
    std::vector<SimpleCharacter> character;
    float brightness = 0.5f;
    float harshness = 0.5f;
    bool soundMapActive = false;
    std::vector<SimpleEffect> effects;
};

// One entry of the planner's table: the value set for the row (or, when not
// set, the row's default) is multiplied and then added to.
struct ParamEdit {
    float value = 0.0f;
    bool set = false;
    float add = 0.0f;
    float multiply = 1.0f;
};

// The values of a map at position p (0..1) between its steps, sorted by row:
// stepped rows (integers nearest, choice lists and the ordering rows switching
// halfway) and continuous rows interpolated; each held in its row's range.
std::vector<ParamValue> characterStepEdits(const CharacterMap& map, float p);

// The base values of a timbre: oscillator 1's table position, sub, noise,
// oscillator 2's level and the extra parameters off the amp envelope.
std::vector<ParamValue> timbreEdits(const Timbre& timbre);

// Every row the choices decide, in row order, each clamped to its row's range.
std::vector<ParamValue> planEdits(const SimpleChoices& choices, const std::vector<CharacterMapEntry>& maps);

class SimpleSound {
public:
    using CharacterSetting = SimpleCharacter;  // {name, value 0..1}
    using EffectPick = SimpleEffect;           // {effect id, active, amount, variant position 0..1}

    // Sound map centred and off, characters at 0.5, every effect off; writes
    // nothing. `gestures`: the holder its writes go through (the editor's,
    // shared with the lanes), null for one of its own, never held.
    SimpleSound(ParamStore* store, PatchEdits* edits, HeldGestures* gestures = nullptr);
    SimpleSound(const SimpleSound&) = delete;
    SimpleSound& operator=(const SimpleSound&) = delete;

    void resetChoices();
    void resetAll();
    // The choices a patch saved from the simple mode carries; writes nothing.
    void loadSavedBlock(const Patch& patch);
    SimpleMeta describe() const;
    // By positions in the timbre index; positions past the end are ignored.
    void chooseTimbre(std::uint64_t category, std::uint64_t timbre);
    void setCharacter(std::string_view name, float value);
    void setEffect(const EffectPick& pick);
    void setSoundMap(float brightness, float harshness);
    const Timbre* currentTimbre() const;
    void apply();

    const std::string& timbreCategory() const { return timbreCategory_; }
    const std::string& timbreName() const { return timbreName_; }
    const std::vector<CharacterSetting>& character() const { return character_; }
    float brightness() const { return brightness_; }
    float harshness() const { return harshness_; }
    bool soundMapActive() const { return soundMapActive_; }
    const std::vector<EffectPick>& effects() const { return effects_; }

private:
    // Each value that differs from the store's (after clamping), inside its row's gesture.
    void write(const std::vector<ParamValue>& values);

    ParamStore* store_;
    PatchEdits* edits_;
    HeldGestures ownGestures_;
    HeldGestures* gestures_;
    std::string timbreCategory_;
    std::string timbreName_;
    std::vector<CharacterSetting> character_;
    float brightness_ = 0.5f;
    float harshness_ = 0.5f;
    bool soundMapActive_ = false;
    std::vector<EffectPick> effects_;
};

} // namespace lumo::instrument
