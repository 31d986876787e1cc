/*
 * Answers the editor's queries by forwarding each to one of the objects the view points at. Patch
 * parts are read from the model engine and the wavetable array, values that change while playing
 * are loaded from atomics in the live snapshot, and the note count and script runtime come from
 * the playing engine. The view owns none of these, so they must all outlive it.
 */
#include "engine/synth_view.h"

#include "engine/dsp/effects/tape.h"
#include "engine/dsp/synth/synth_engine.h"

#include <algorithm>

namespace lumo::instrument {

namespace {
// Enough because each value is read on its own. Nothing orders one load against another, so two
// getters called in a row may report different blocks.
constexpr auto kRelaxed = std::memory_order_relaxed;
}

const std::vector<lumo::dsp::ModRouting>& SynthView::routings() const { return model_->modMatrix().routings; }
const std::vector<lumo::dsp::KnobMotionTrack>& SynthView::knobMotions() const { return model_->knobMotions(); }
const std::shared_ptr<lumo::dsp::Wavetable>& SynthView::wavetable(std::uint32_t index) const {
    // Index 0 gives slot 0; 1, 7 or any larger index gives slot 1.
    return (*tables_)[std::min(index, 1u)];
}
const std::string& SynthView::macroName(std::uint32_t i) const { return model_->macroName(i); }
const float* SynthView::lfoShapeTable(std::int32_t i) const { return model_->lfoShapeTable(i); }
const lumo::dsp::Mseg* SynthView::mseg(std::int32_t i) const { return model_->mseg(i); }
const float* SynthView::volumeShape() const { return model_->volumeShape(); }
bool SynthView::isDefaultVolumeShape() const { return model_->isDefaultVolumeShape(); }
std::uint32_t SynthView::tapeSeed() const { return lumo::dsp::tapeFlutterSeed(model_->randomSeed()); }
const std::string& SynthView::scriptSource() const { return model_->scriptSource(); }
lumo::dsp::ScriptRuntimeInterface* SynthView::script() const {
    // The runtime is not part of the engine's state the view guards: its own
    // calls are safe from any thread.
    return const_cast<lumo::dsp::SynthEngine*>(engine_)->script();
}

std::uint32_t SynthView::notesStarted() const { return engine_->notesStarted(); }
std::int32_t SynthView::activeVoiceCount() const { return static_cast<std::int32_t>(live_->activeVoices.load(kRelaxed)); }
std::pair<float, float> SynthView::liveParamRange(int row) const {
    // One paramLive call supplies both ends, so low and high come from the same returned record.
    const LiveSnapshot::ParamLive v = live_->paramLive(row);
    return {v.low, v.high};
}
float SynthView::liveAmpLevel() const { return live_->ampLevel.load(kRelaxed); }
// Any `which` other than 0, negative ones included, selects the second envelope, so the array
// index stays in range.
float SynthView::liveModEnvValue(std::int32_t which) const { return live_->modEnvValues[which == 0 ? 0 : 1].load(kRelaxed); }
float SynthView::liveMsegPosition(std::uint32_t which) const { return live_->msegPositions[which == 0 ? 0 : 1].load(kRelaxed); }
std::uint32_t SynthView::envelopeStage(std::int32_t envelope) const {
    // Unlike the two-way getters above, an index outside 0..2 is not redirected but reads as 0.
    return envelope >= 0 && envelope < 3 ? live_->envelopeStages[static_cast<std::size_t>(envelope)].load(kRelaxed) : 0u;
}
float SynthView::liveNoteBloom() const { return live_->noteBloom.load(kRelaxed); }
float SynthView::liveRepetitionBloom() const { return live_->repetitionBloom.load(kRelaxed); }
float SynthView::liveChordValue() const { return live_->chordValue.load(kRelaxed); }
float SynthView::lfoPhase(std::int32_t i) const {
    // The index is signed, so both ends need testing before the cast to size_t.
    return i >= 0 && i < 4 ? live_->lfoPhases[static_cast<std::size_t>(i)].load(kRelaxed) : 0.0f;
}
float SynthView::liveLfoValue(std::uint32_t i) const {
    // Needs the LFO sources to be consecutive in ModSource: i = 2 reads the source two after Lfo1.
    return i < 4 ? live_->modSourceValue(static_cast<std::uint32_t>(lumo::dsp::ModSource::Lfo1) + i) : 0.0f;
}
float SynthView::liveMsegValue(std::uint32_t i) const {
    // The same arithmetic from Mseg1, so the two MSEG sources must be neighbours.
    return i < 2 ? live_->modSourceValue(static_cast<std::uint32_t>(lumo::dsp::ModSource::Mseg1) + i) : 0.0f;
}
float SynthView::volumeShaperPhase() const { return live_->volumeShaperPhase.load(kRelaxed); }
std::int32_t SynthView::arpStep() const { return live_->arpStep.load(kRelaxed); }
std::int32_t SynthView::arpCycleLength() const { return live_->arpCycleLength.load(kRelaxed); }
std::uint32_t SynthView::heldKeyCount() const { return live_->heldKeyCount.load(kRelaxed); }
bool SynthView::hostTempoKnown() const { return live_->hostTempoKnown.load(kRelaxed); }
double SynthView::displayedTempo() const { return live_->displayedTempo.load(kRelaxed); }

} // namespace lumo::instrument
