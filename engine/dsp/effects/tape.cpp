// The tape's settings, filters and states; its chunks run on the kernels of
// its level (tape_kernels.h).
#include "engine/dsp/effects/tape.h"

#include "engine/dsp/common/float_functions.h"
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/random.h"
#include "engine/dsp/effects/eq3.h"
#include "engine/dsp/effects/silent_advance.h"
#include "engine/dsp/effects/tape_kernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumo::dsp {

namespace {

// The kernels of the tape and of its wobble at one level, side by side.
struct TapeLevelKernels {
    TapeKernels tape;
    TapeWobbleKernels wobble;
};

// The tables are static because callers receive references into them, and setSimdLevel keeps a
// pointer for later chunks.
const TapeLevelKernels& tapeLevelKernels(SimdLevel level) {
    using namespace tape_kernels;
    // The null entry says that this level has no joined EQ and tape chunk; processEqThenTape tests
    // for it and runs the two in turn.
    static constexpr TapeLevelKernels kSse2{{chunkSse2, nullptr}, {flutterTermsFour, restTermsFour}};
    static constexpr TapeLevelKernels kAvx2{{chunkAvx2, chunkAfterEqAvx2}, {flutterTermsEight, restTermsEight}};
    static constexpr TapeLevelKernels kAvx512{{chunkAvx512, chunkAfterEqAvx512},
                                              {flutterTermsEight, restTermsSixteen}};
    return kernelsForLevel(level, kSse2, kAvx2, kAvx512);
}

} // namespace

const TapeKernels& tapeKernels(SimdLevel level) { return tapeLevelKernels(level).tape; }
const TapeWobbleKernels& tapeWobbleKernels(SimdLevel level) { return tapeLevelKernels(level).wobble; }

void Tape::setSimdLevel(SimdLevel level) {
    // The level is settled once and then used for both the tape and the wobble, so their kernels
    // match.
    simd_ = runnableSimdLevel(level);
    kernels_ = &tapeKernels(simd_);
    wobble.setSimdLevel(simd_);
}

// The rate is stored before setTone, which compares it with the rate of the last design, and reset
// comes last because it clears the lines sized here.
void Tape::prepare(double rate) {
    sampleRate = rate;
    // At 44100 Hz this is 2822 + 4 = 2826 samples, well above the base delay of 441.
    lineLength = 4 + static_cast<std::int32_t>(std::trunc(0.064 * rate));
    lineLeft.assign(static_cast<std::size_t>(lineLength), 0.0f);
    lineRight.assign(static_cast<std::size_t>(lineLength), 0.0f);
    baseDelay = static_cast<float>(0.01 * rate);
    wobble.prepare(rate);
    emphasis = static_cast<float>(std::exp(-17119.1666879415 / rate));
    // The terms depend on the rate alone, so they are worked out here once for both emphasis
    // filters.
    emphasisTerms[0] = 1.0f - emphasis;
    emphasisTerms[1] = 1.0f + 0.7f * emphasis;
    emphasisTerms[2] = 1.7f * emphasis;
    dcCoefficient = static_cast<float>(std::exp(-240.58316541190635 / rate));
    setTone(tone);
    mix.prepare(rate);
    reset();
}

void Tape::reset() {
    wobble.flutterPhase = 0.0f; // where the seeding starts the phase's groups
    wobble.seedGenerators(wobble.seed);
    mix.rest();
    std::fill(lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill(lineRight.begin(), lineRight.end(), 0.0f);
    writeIndex = 0;
    for (int c = 0; c < 2; ++c) {
        preEmphasisStates[c] = 0.0f;
        deEmphasisInput[c] = deEmphasisOutput[c] = 0.0f;
        dcInput[c] = dcOutput[c] = 0.0f;
        toneLowPassStates[c] = 0.0f;
        toneShelfStates[c].reset();
    }
}

void Tape::setSeed(std::uint32_t seed) { wobble.seedGenerators(seed); }

void Tape::setDrive(float drive) {
    if (drive == designedDrive) return;
    designedDrive = drive;
    // The gain is 2^(4 x drive): 1 at drive 0, 4 at 0.5 and 16 at 1.
    driveGain = exp2Float(4.0f * std::clamp(drive, 0.0f, 1.0f));
    const float t = tanhFloat(0.7f * driveGain);
    // Chosen so that makeUpGain x tanh(0.7 x driveGain) is 0.7 again at any drive: about 1.16 at
    // gain 1 and 0.7 at gain 16. The test avoids a division by almost nothing.
    makeUpGain = t > 0.0001f ? 0.7f / t : 1.0f;
}

void Tape::setTone(float newTone) {
    const float t = std::clamp(newTone, 0.0f, 1.0f);
    // A repeated value is skipped only if the rate is unchanged too, which lets prepare call this
    // with the current tone to redesign the filters.
    if (t == tone && toneDesignedAt == sampleRate) return;
    tone = t;
    toneDesignedAt = sampleRate;
    // At exactly 0.5 neither filter is designed and the old coefficients stay as they are.
    if (t < 0.5f) {
        // The cutoff is 2000 / k^2 Hz: 2000 at tone 0, 8000 at 0.25, and rising without limit
        // towards 0.5, where the coefficient nears 1 and the low-pass fades out.
        const double k = 1.0 - 2.0 * static_cast<double>(t);
        toneLowPassCoefficient = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * (2000.0 / (k * k)) / sampleRate));
    } else if (t > 0.5f) {
        // The gain argument grows from 0 just above the middle to 6 at tone 1.
        toneShelf = Biquad::highShelf(sampleRate, 4000.0, 0.7071067811865476, (static_cast<double>(t) - 0.5) * 12.0);
    }
}

// state is a one-pole low-pass of x, so x - state is the high part and 0.7 of it is added. A
// steady input passes unchanged once state has settled.
float Tape::preEmphasis(float x, float& state) const {
    state = flushTiny(state + (x - state) * emphasisTerms[0]);
    return x + 0.7f * (x - state);
}

float Tape::deEmphasis(float y, float& previousInput, float& previousOutput) const {
    // The equation of preEmphasis solved for its input, which is why it needs the previous input
    // and output of the same channel.
    const float d = (y - emphasis * previousInput + emphasisTerms[2] * previousOutput) * deEmphasisScale();
    previousInput = y;
    previousOutput = flushTiny(d);
    return previousOutput;
}

void Tape::process(float* left, float* right, int frames) {
    mix.begin();
    if (inactive || frames <= 0 || lineLeft.empty() || mix.silent()) return;
    // Split because one chunk may cover at most kMaxSteps frames.
    for (int done = 0; done < frames; done += TapeWobble::kMaxSteps)
        processChunk(left + done, right + done, std::min(frames - done, TapeWobble::kMaxSteps));
}

void Tape::processChunk(float* left, float* right, int frames) { kernels_->chunk(*this, left, right, frames); }

void processEqThenTape(Eq3& eq, Tape& tape, float* left, float* right, int frames) {
    // One chunk through both, where both run compiled for AVX2 or above.
    const auto afterEq = tape.kernels().chunkAfterEq;
    if (afterEq != nullptr && !eq.inactive && eq.kernels().joinsTapeChunk && frames > 0 &&
        frames <= TapeWobble::kMaxSteps) {
        // begin runs before silent is asked, in the same order as in process, which this path
        // bypasses.
        tape.mix.begin();
        if (!tape.inactive && !tape.lineLeft.empty() && !tape.mix.silent()) {
            afterEq(eq, tape, left, right, frames);
            return;
        }
    }
    eq.process(left, right, frames);
    tape.process(left, right, frames);
}

// Moves the mix ramp, the wobble and the write position as far as sounding frames would, while the
// line contents and filter states stay put.
void Tape::advanceSilent(int frames) {
    mix.begin();
    if (inactive || frames <= 0 || lineLeft.empty() || mix.silent()) return;
    mix.advance(frames);
    wobble.advance(frames);
    writeIndex = ringAdvance(writeIndex, frames, lineLength);
}

std::uint32_t tapeFlutterSeed(std::uint64_t engineSeed) { return foldRaw32(streamKey("tape-flutter", engineSeed)); }

} // namespace lumo::dsp
