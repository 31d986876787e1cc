#pragma once
// Helpers for the units' advanceSilent: the engine stops running the effect
// chain once everything in it has died away, and each unit then only moves
// what changes with time alone (phases, write positions, ramps, random
// streams) with the very operations its process loop uses, so that the
// first sound after the silence meets exactly the state an always-running
// chain would have.
#include "engine/dsp/common/lanes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

namespace lumo::dsp {

// Takes as many steps of `x = x + increment` (rounded as the machine rounds
// each one) as can be taken at once, at most maxSteps, and returns how many it
// took; x is then the value the steps one by one would have left. Only steps
// whose results stay below `below` are taken.
//
// Why this is exact: while x and x + increment lie in one binade [2^e, 2^e+1)
// (x normal, increment positive), every sum is rounded to a multiple of the
// binade's unit u, so a step adds round(increment / u) units whatever x is.
// The one exception is a tie (increment / u ends in exactly one half), which
// rounds to an even multiple: after one step x is even and each further step
// adds the same even number of units. So two real steps inside the binade
// give the step d in units for every later one, and k more steps add k x d to
// x's bit pattern, as long as the results stay inside the binade and below
// `below`. Anything else (a binade crossed, x not normal, an increment that
// is not a positive finite number) takes no step here.
template <class T>
int skipAdditions(T& x, T increment, T below, int maxSteps) {
    static_assert(std::numeric_limits<T>::is_iec559);
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    constexpr int kMantissa = std::numeric_limits<T>::digits - 1;
    if (maxSteps < 1 || !(x >= std::numeric_limits<T>::min()) || !(x < below) || !(increment > T(0)) ||
        !(increment <= std::numeric_limits<T>::max()))
        return 0;
    const Bits binade = std::bit_cast<Bits>(x) >> kMantissa;
    const auto inside = [&](T v) { return v < below && (std::bit_cast<Bits>(v) >> kMantissa) == binade; };
    const T q = x + increment;
    if (!inside(q)) return 0;
    if (maxSteps < 2) {
        x = q;
        return 1;
    }
    const T r = q + increment;
    if (!inside(r)) {
        x = q;
        return 1;
    }
    const Bits start = std::bit_cast<Bits>(r);
    const Bits d = start - std::bit_cast<Bits>(q);
    const Bits limit = std::min<Bits>((binade + 1) << kMantissa, std::bit_cast<Bits>(below));
    const Bits room = static_cast<Bits>(maxSteps - 2);
    const Bits k = d == 0 ? room : std::min<Bits>(room, (limit - 1 - start) / d);
    x = std::bit_cast<T>(static_cast<Bits>(start + k * d));
    return 2 + static_cast<int>(k);
}

// `frames` steps of: phase += increment, minus one period once it is reached.
// Stretches without a wrap are taken at once (skipAdditions), with the same
// result bit for bit.
inline void advanceWrappedPhase(float& phase, float increment, float period, int frames) {
    float p = phase;
    int left = frames;
    while (left > 0) {
        left -= skipAdditions(p, increment, period, left);
        if (left > 0) {
            p += increment;
            if (p >= period) p -= period;
            --left;
        }
    }
    phase = p;
}

// advanceWrappedPhase on four phases at once, each with its own increment,
// all with one period and length. A phase whose `frames` steps stay inside
// its binade and below the period (no wrap: mostly so, for a span of slow
// sweeps) is moved as skipAdditions moves it, on four lanes: two real
// additions give the step d in units, and the other frames - 2 steps add
// (frames - 2) x d to the bit pattern. Every other phase takes the one-phase
// form. The same bits as four calls of advanceWrappedPhase.
inline void advanceWrappedPhases4(float* phases, const float* increments, float period, int frames) {
    // Up to this length (frames - 2) x d, d below 2^23, fits in 31 bits.
    constexpr int kMaxLaneFrames = 256;
    int taken = 0;
    alignas(16) float moved[4];
    if (frames >= 2 && frames <= kMaxLaneFrames) {
        using L = Lanes<4>;
        using I = IntLanes<4>;
        const L x = L::load(phases);
        const L inc = L::load(increments);
        const L below(period);
        const L q = x + inc;
        const L r = q + inc;
        // Ordered comparisons: false for NaN.
        const auto ok = (x >= L(std::numeric_limits<float>::min())) & (x < below) & (inc > L(0.0f)) &
                        (inc <= L(std::numeric_limits<float>::max())) & (q < below) & (r < below);
        const I qb = patternsOf(q);
        const I rb = patternsOf(r);
        const I binade = shiftRightLogical(patternsOf(x), 23);
        auto same = equal(shiftRightLogical(qb, 23), binade) & equal(shiftRightLogical(rb, 23), binade);
        // k x d on each lane.
        const I kd = (rb - qb) * I(frames - 2);
        // The last step's result stays below the binade's end and the period
        // (where r is inside, both differences are positive).
        const I binadeEnd = (binade + I(1)) << 23;
        same = same & (binadeEnd - rb > kd) & (patternsOf(below) - rb > kd);
        taken = static_cast<int>(maskBits(ok & toFloatMask<4>(same)));
        floatsWithPatterns(rb + kd).store(moved);
    }
    for (int lane = 0; lane < 4; ++lane) {
        if ((taken >> lane) & 1)
            phases[lane] = moved[lane];
        else
            advanceWrappedPhase(phases[lane], increments[lane], period, frames);
    }
}

// A ring position `count` steps of one on: start in 0..length-1, the result
// too. The lines themselves are left as they are: when the engine stops the
// chain they hold what the silence before wrote into them, zeros or residues
// below its quiet level, as an always-running chain's do.
inline std::int32_t ringAdvance(std::int32_t start, std::int32_t count, std::int32_t length) {
    if (length <= 0 || count <= 0) return start;
    return static_cast<std::int32_t>((static_cast<std::int64_t>(start) + count) % length);
}

} // namespace lumo::dsp
