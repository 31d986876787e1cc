// The voice's shaping stages: the two stereo filters (four MultimodeFilter
// objects), the distortion, the oscillator warmth, the bloom saturation and the
// breath humanizer. The voice filter work fills these bodies and adds the state
// they need to Voice (filters, distortion, breath); until then every stage
// leaves the buffers unchanged and the breath's factors are neutral.
//
// What each seam is called for (see voice.cpp):
//  - prepareShaping: from prepare (filters and breath get the rate; filters
//    are cleared);
//  - resetShaping: from reset (breath reset, distortion smoothers snapped to
//    the stored mix, hold phases 1, held samples 0);
//  - resetAllShaping: from resetAll (breath back to its construction values
//    and prepared);
//  - startShaping: from noteOn; wasFree clears the four filters (a stolen voice
//    keeps its filter states); the breath starts for the note with legato and
//    the voice's sixth note draw as its seed;
//  - renderBreath: once per render, before the pitch; breathPitchCents,
//    breathAmpFactor (and the cutoff factor inside the filter section) read it;
//  - setupFilterPair, renderFilterSection, renderDistortion: after the
//    oscillator group, in the order filt_dist_order gives; setupFilterPair
//    writes each pair's cutoff into trace[22] and trace[23] on a traced voice;
//  - applyWarmth, applyBloomSaturation: on outLeft/outRight per oscillator group.
#include "engine/dsp/voice.h"

namespace lumo::dsp {

void Voice::prepareShaping() {}

void Voice::resetShaping() {}

void Voice::resetAllShaping() {}

void Voice::startShaping(bool, bool, std::uint32_t) {}

void Voice::renderBreath(std::int32_t, const ParamSlot*) {}

float Voice::breathPitchCents() const { return 0.0f; }

float Voice::breathAmpFactor() const { return 1.0f; }

void Voice::setupFilterPair(int, const ParamSlot*) {}

void Voice::renderFilterSection(std::int32_t, const ParamSlot*) {}

void Voice::renderDistortion(std::int32_t, const ParamSlot*) {}

void Voice::applyWarmth(std::int32_t, const ParamSlot*, int) {}

void Voice::applyBloomSaturation(std::int32_t) {}

} // namespace lumo::dsp
