#pragma once
// The ten wavetables computed by code rather than stored: each builder makes a
// new table every call (no cache). Main thread only: the time-domain tables go
// through the direct Fourier analysis of `Wavetable::buildFromFrames`.
#include "engine/dsp/voice/wavetable.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace lumo::dsp {

std::shared_ptr<Wavetable> makeAnalogStackTable();    // "factory:analog_stack", 16 frames
std::shared_ptr<Wavetable> makeFmBellTable();         // "factory:fm_bell", 16 frames
std::shared_ptr<Wavetable> makePhysicalTable();       // "factory:physical", 16 frames
std::shared_ptr<Wavetable> makePpgDigitalTable();     // "factory:ppg_digital", 16 frames
std::shared_ptr<Wavetable> makeSawTable();            // "factory:saw", 1 frame
std::shared_ptr<Wavetable> makeSineTable();           // "factory:sine", 1 frame
std::shared_ptr<Wavetable> makeSpectralFormantTable();// "factory:spectral_formant", 16 frames
std::shared_ptr<Wavetable> makeSquareTable();         // "factory:square", 16 frames
std::shared_ptr<Wavetable> makeTriangleTable();       // "factory:triangle", 1 frame
std::shared_ptr<Wavetable> makeVocalTable();          // "factory:vocal", 5 frames

using WavetableBuilder = std::shared_ptr<Wavetable> (*)();

struct FactoryWavetable {
    std::string_view id;
    WavetableBuilder build;
};

// The ten tables by id, in ascending id order.
const std::array<FactoryWavetable, 10>& factoryWavetables();

// The builder of a table id, or null for an id that is not a factory table.
WavetableBuilder factoryWavetableBuilder(std::string_view id);

// The two tables of a fresh engine: oscillator 1 (also read by oscillator 3)
// "factory:analog_stack", oscillator 2 "factory:saw". Built on the first call
// only; every later call returns the same two immutable tables, so instances
// share them.
inline constexpr std::string_view kDefaultWavetableIds[2] = {"factory:analog_stack", "factory:saw"};
std::array<std::shared_ptr<Wavetable>, 2> makeDefaultWavetables();

// Bessel function of the first kind J_n(x) by its power series, 30 terms, each
// term formed from the one before in single precision:
//   J_|n|(x) = sum_k (-1)^k (x/2)^(2k + |n|) / (k! (k + |n|)!),
// and J_n = (-1)^n J_|n| for negative n. Accurate for the small indices of the
// FM bell (|x| up to about 10).
float besselJ(std::int32_t n, float x);

} // namespace lumo::dsp
