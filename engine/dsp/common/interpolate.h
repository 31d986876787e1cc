#pragma once
// The one fractional read of the engine: 4-point Catmull-Rom between y1 (t = 0)
// and y2 (t = 1), in single precision. Wavetable frames, the chorus, tape and
// shimmer delay lines and the flanger all read through it; the unison
// oscillator's table reads take the same polynomial with its coefficients
// from tap differences (tableCubic in unison_oscillator.cpp).

namespace lumo::dsp {

inline float cubicInterpolate(float y0, float y1, float y2, float y3, float t) {
    const float a = 1.5f * y1 - 0.5f * y0 - 1.5f * y2 + 0.5f * y3;
    const float b = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float c = 0.5f * y2 - 0.5f * y0;
    return ((a * t + b) * t + c) * t + y1;
}

} // namespace lumo::dsp
