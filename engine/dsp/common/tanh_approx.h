#pragma once
// tanh as a 13/6 odd rational over [-7.9053, 7.9053]: a Horner chain of
// multiplies and adds and one division, so loops over it vectorise (std::tanh
// is a library call per sample). Absolute error against the exact tanh stays
// below 4e-7 over every finite float; the input is clamped first, so +-inf
// give +-1 and NaN passes through the clamp and the rational as NaN, exactly as
// std::tanh does.
namespace lumo::dsp {

inline float tanhApprox(float x) {
    // Beyond this bound the rational rounds to +-1 in float.
    constexpr float kBound = 7.90531110763549805f;
    float v = x < -kBound ? -kBound : x;
    v = v > kBound ? kBound : v;
    const float v2 = v * v;
    float p = -2.76076847742355e-16f;
    p = p * v2 + 2.00018790482477e-13f;
    p = p * v2 + -8.60467152213735e-11f;
    p = p * v2 + 5.12229709037114e-08f;
    p = p * v2 + 1.48572235717979e-05f;
    p = p * v2 + 6.37261928875436e-04f;
    p = p * v2 + 4.89352455891786e-03f;
    p = p * v;
    float q = 1.19825839466702e-06f;
    q = q * v2 + 1.18534705686654e-04f;
    q = q * v2 + 2.26843463243900e-03f;
    q = q * v2 + 4.89352518554385e-03f;
    return p / q;
}

} // namespace lumo::dsp
