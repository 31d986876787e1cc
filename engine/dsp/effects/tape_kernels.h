#pragma once
// The tape's kernels at each SIMD level, chosen once where the tape (or its
// wobble) is given its level, so that a chunk runs its stages without asking
// for the level again. Each level's kernels are the same stages compiled for
// that level's target (tape_kernels_sse2.cpp, tape_kernels_avx2.cpp,
// tape_kernels_avx512.cpp); all give the same floats.
#include "engine/dsp/effects/tape.h"

#include <cstdint>

// The tape's stages go inline into each level's chunk kernel, so each runs
// them compiled for its own target (VEX encodings from AVX2 on).
#define LUMO_TAPE_STAGE inline __attribute__((always_inline))

namespace lumo::dsp {

struct Eq3;

struct TapeWobbleKernels {
    // The flutter phase's next `frames` moves (TapeWobble::kMaxSteps / 4 up
    // to kMaxSteps) from lanes of the generator, lane j from the state
    // kMaxSteps / W j steps on: four lanes, or eight from AVX2 on. Returns the
    // generator after `frames` steps.
    std::uint32_t (*flutterTerms)(std::uint32_t generator, float increment, float* terms, int frames);
    // The rest's look-ahead (TapeWobble::RestTerms) from four lanes of the
    // generator, eight from AVX2 on, sixteen at AVX-512.
    void (*restTerms)(TapeWobble::RestTerms& ahead, std::uint32_t generator, float increment, bool withTerms);
};

struct TapeKernels {
    // One chunk of at most TapeWobble::kMaxSteps frames in place
    // (Tape::processChunk).
    void (*chunk)(Tape& tape, float* left, float* right, int frames);
    // The equaliser, then one chunk of the tape, the equaliser's steps in the
    // chunk's own loop where it reads its line straight (processEqThenTape);
    // null at SSE2, where the two run one after the other.
    void (*chunkAfterEq)(Eq3& eq, Tape& tape, float* left, float* right, int frames);
};

// Each level's kernels, defined in its own file.
namespace tape_kernels {
std::uint32_t flutterTermsFour(std::uint32_t generator, float increment, float* terms, int frames);
void restTermsFour(TapeWobble::RestTerms& ahead, std::uint32_t generator, float increment, bool withTerms);
void chunkSse2(Tape& tape, float* left, float* right, int frames);

std::uint32_t flutterTermsEight(std::uint32_t generator, float increment, float* terms, int frames);
void restTermsEight(TapeWobble::RestTerms& ahead, std::uint32_t generator, float increment, bool withTerms);
void chunkAvx2(Tape& tape, float* left, float* right, int frames);
void chunkAfterEqAvx2(Eq3& eq, Tape& tape, float* left, float* right, int frames);

void restTermsSixteen(TapeWobble::RestTerms& ahead, std::uint32_t generator, float increment, bool withTerms);
void chunkAvx512(Tape& tape, float* left, float* right, int frames);
void chunkAfterEqAvx512(Eq3& eq, Tape& tape, float* left, float* right, int frames);
} // namespace tape_kernels

} // namespace lumo::dsp
