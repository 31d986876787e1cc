#pragma once
// Clamping for values that arrive from hosts, files, scripts and modulation:
// NaN takes the lower bound, so every result lies in lo..hi and may be turned
// into an index or a count without further checks.

namespace lumo::dsp {

inline float clampFinite(float x, float lo, float hi) {
    if (!(x >= lo)) return lo;  // also NaN
    return x > hi ? hi : x;
}

inline double clampFinite(double x, double lo, double hi) {
    if (!(x >= lo)) return lo;
    return x > hi ? hi : x;
}

} // namespace lumo::dsp
