// The voice's shaping stages: the two stereo filters (four MultimodeFilter
// objects), the distortion, the oscillator warmth, the bloom saturation and the
// breath humanizer. The units live in their own files; this file gives them
// the voice's rows, buffers and timing.
//
// Where each step is called from (see voice.cpp):
//  - prepareShaping: from prepare (filters and breath get the rate; filters
//    are cleared);
//  - resetShaping: from reset (breath reset, distortion ramps snapped to the
//    stored mix with the decimator restarted, bloom DC states cleared);
//  - resetAllShaping: from resetAll (breath and distortion back to their
//    construction values, the breath prepared);
//  - startShaping: from noteOn; wasFree clears the four filters (a stolen voice
//    keeps its filter states); warmth and bloom restart; the breath starts for
//    the note with legato and the voice's sixth note draw as its seed;
//  - renderBreath: once per render, before the pitch; breathPitchCents,
//    breathAmpFactor and the filter cutoffs read its outputs;
//  - setupFilterSection and the distortion's settings: after the oscillator
//    group (neither depends on the signal); the filter section (the copy of
//    parallel routing, filters 1 and 2, finishFilterSection) and the distortion run
//    after the texture, in the order filt_dist_order gives;
//  - applyWarmth, applyBloomSaturation: on outLeft/outRight per oscillator
//    group (0 main, 1 split).
// Everything but prepareShaping runs on the audio thread and allocates nothing.
#include "engine/dsp/voice/filter_section.h"
#include "engine/dsp/voice/voice.h"

namespace lumo::dsp {

namespace {

using lumo::instrument::ParamRow;

// Index of the cutoffs of filter 1 and filter 2 in the note trace record.
constexpr int kTraceFilterCutoff = 22;

} // namespace

void Voice::prepareShaping() {
    for (MultimodeFilter& f : filters) f.setSampleRate(sampleRate);
    breath.prepare(sampleRate);
    dcCoeff = bloomDcCoefficient(sampleRate);
}

void Voice::resetShaping() {
    distortion.reset();
    breath.reset();
    for (BloomSaturator& b : bloomDc) b.reset();
}

void Voice::resetAllShaping() {
    distortion = Distortion{};
    breath = BreathHumanizer{};
    breath.prepare(sampleRate);
    for (OscWarmth& x : warmth) x.restart();
}

void Voice::startShaping(bool wasFree, bool legato, std::uint32_t seed) {
    // Setting the rate clears the states without allocating.
    if (wasFree)
        for (MultimodeFilter& f : filters) f.setSampleRate(sampleRate);
    for (OscWarmth& x : warmth) x.restart();
    for (BloomSaturator& b : bloomDc) b.reset();
    breath.startNote(legato, seed);
}

void Voice::renderBreath(std::int32_t n, const ParamSlot* values) {
    float settings[BreathHumanizer::SettingCount];
    readBreathSettings([values](int row) { return values[row].working; }, settings);
    breath.render(n, settings, ampEnv.level);
}

float Voice::breathPitchCents() const { return breath.pitchCents; }

float Voice::breathAmpFactor() const { return breath.ampFactor; }

void Voice::setupFilterPair(int pair, const ParamSlot* values) {
    const int p = pair == 0 ? 0 : 1;
    // The amp level is the one the previous block left: this block's amp stage
    // runs after the filters. Inputs the same as the last block's (to the
    // bit) leave the pair with the settings it holds.
    const FilterPairInputs in = readFilterPairInputs(p, [values](int row) { return values[row].working; });
    FilterPairMemo& memo = filterMemos[p];
    if (!memo.same(in, key, ampEnv.level, breath.cutoffFactor)) {
        memo.settings = computeFilterPairSettings(in, key, ampEnv.level, breath.cutoffFactor, keyTracks[p]);
        applyFilterPairSettings(filters[2 * p], filters[2 * p + 1], memo.settings);
    }
    const FilterPairSettings& s = memo.settings;
    if (s.type == MultimodeFilter::Comb && filters[2 * p].combLine.empty() && missedBuffers != nullptr)
        *missedBuffers |= kCombBuffers;
    if (trace != nullptr) trace[kTraceFilterCutoff + p] = s.traceCutoff();
}

void Voice::setupFilterSection(const ParamSlot* values) {
    setupFilterPair(0, values);
    filterPlan = planFilterSection(values[ParamRow::filt_routing].working, values[ParamRow::filt2_type].working,
                                   values[ParamRow::fm_mode].working);
    if (filterPlan.filter2)
        setupFilterPair(1, values);
    else if (trace != nullptr)
        trace[kTraceFilterCutoff + 1] = 0.0f;
}

void Voice::finishFilterSection(std::int32_t n) {
    lumo::dsp::finishFilterSection(filterPlan, mainLeft.data(), mainRight.data(), splitLeft.data(), splitRight.data(),
                                   n);
}

void Voice::setDistortion(const ParamSlot* values) {
    distortion.setFromRows(values[ParamRow::dist_mode].working, values[ParamRow::dist_drive].working,
                           values[ParamRow::dist_mix].working, values[ParamRow::dist_bypass].working);
}

void Voice::runDistortion(std::int32_t n) {
    distortion.process(mainLeft.data(), n, 0);
    distortion.process(mainRight.data(), n, 1);
}

void Voice::applyWarmth(std::int32_t n, const ParamSlot* values, int group) {
    warmth[group == 0 ? 0 : 1].process(outLeft, outRight, n, values[ParamRow::osc_warmth].working, sampleRate,
                                         exactSaturation);
}

void Voice::applyBloomSaturation(std::int32_t n, int group) {
    bloomDc[group == 0 ? 0 : 1].process(outLeft, outRight, n, bloom, dcCoeff, exactSaturation);
}

} // namespace lumo::dsp
