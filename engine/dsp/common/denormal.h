#pragma once
// Recursive filter states below 1e-15 in magnitude are set to 0 after each
// sample, so decaying tails never reach the slow denormal range.
#include <cmath>

namespace lumo::dsp {

inline constexpr float kDenormalFloor = 1e-15f;
// Delay and reverb lines add this to what they write.
inline constexpr float kAntiDenormal = 1e-25f;

inline float flushTiny(float x) { return std::fabs(x) < kDenormalFloor ? 0.0f : x; }
inline double flushTiny(double x) { return std::fabs(x) < 1e-15 ? 0.0 : x; }

} // namespace lumo::dsp
