#pragma once
// A value that moves to a new target in equal steps: the 5 ms mix smoother of
// every effect unit and the chorus's mode blend. A ramp whose length is 0 or
// below, or whose target is the value it holds, jumps at once. The last step
// lands exactly on the target, so rounding never leaves a residue.
#include <cstdint>

namespace lumo::dsp {

struct LinearRamp {
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    std::int32_t stepsLeft = 0;

    void setTarget(float newTarget, std::int32_t steps) {
        if (steps <= 0 || newTarget == current) {
            jump(newTarget);
            return;
        }
        target = newTarget;
        step = (newTarget - current) / static_cast<float>(steps);
        stepsLeft = steps;
    }

    void jump(float value) {
        current = value;
        target = value;
        step = 0.0f;
        stepsLeft = 0;
    }

    // Advances one sample and returns the new value. [audio-thread]
    float next() {
        if (stepsLeft > 0) {
            current += step;
            if (--stepsLeft == 0) current = target;
        }
        return current;
    }

    // next() called `steps` times, its values unused. [audio-thread]
    void advance(std::int32_t steps) {
        while (steps-- > 0 && stepsLeft > 0) next();
    }

    bool moving() const { return stepsLeft > 0; }
};

} // namespace lumo::dsp
