#pragma once
// The dry/wet mix that most effect units smooth: the dispatcher requests a new
// mix once per sub-block and the unit advances the ramp once per sample. The
// ramp is 5 ms long (220 samples at 44.1 kHz). After a prepare the first call
// of the unit, active or not, jumps to the mix last requested, so a freshly
// prepared unit never fades in from a stale value.
#include "engine/dsp/common/linear_ramp.h"

#include <cmath>
#include <cstdint>

namespace lumo::dsp {

struct SmoothedMix {
    LinearRamp ramp;
    float requested = 0.0f;        // the mix last requested
    std::int32_t rampLength = 220; // samples
    bool hasRun = false;           // the unit has been called since its last prepare

    explicit SmoothedMix(float initial = 0.0f) : requested(initial) { ramp.jump(initial); }

    void prepare(double sampleRate) {
        const double samples = std::trunc(sampleRate * 5.0 * 0.001);
        rampLength = samples >= 1.0 && samples < 1.0e9 ? static_cast<std::int32_t>(samples) : 1;
        ramp.jump(requested);
        hasRun = false;
    }

    // Rest on the mix last requested and forget that the unit has run.
    void rest() {
        ramp.jump(requested);
        hasRun = false;
    }

    // A new mix from the dispatcher; a change restarts the ramp from where it is.
    void request(float mix) {
        if (mix == requested) return;
        requested = mix;
        ramp.setTarget(mix, rampLength);
    }

    // First thing in every call of the unit. [audio-thread]
    void begin() {
        if (hasRun) return;
        ramp.jump(requested);
        hasRun = true;
    }

    // True while the mix is effectively 0 and not about to change.
    bool silent() const { return ramp.current < 0.0001f && !ramp.moving(); }

    float next() { return ramp.next(); }
    // next() for each of the frames, the values unused.
    void advance(int frames) { ramp.advance(frames); }
};

} // namespace lumo::dsp
