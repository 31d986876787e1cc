#pragma once
// The engine's one SIMD dispatch level. A few hot loops come in forms of
// several widths that give the same floats: four lanes (SSE2, which every
// x86-64 processor has), eight (AVX2) and sixteen (AVX-512: its foundation
// set with the 128- and 256-bit forms, AVX512F and AVX512VL). Which forms run
// is chosen once per process: the best level the processor runs and the
// system keeps the registers of, capped by the environment variable
// ORVANTA_SIMD ("sse2", "avx2" or "avx512"), read on first use. A unit starts
// at that level, an owner hands its own down to the units it holds, and
// tests give a unit another level to hold its forms side by side. Nothing
// here runs per block: a unit turns its level into its form choices when it
// is given one.
#include <cstdint>
#include <string>
#include <string_view>

namespace lumo::dsp {

enum class SimdLevel : std::uint8_t { Sse2 = 0, Avx2 = 1, Avx512 = 2 };

inline constexpr SimdLevel kSimdLevels[] = {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512};

// "sse2", "avx2", "avx512": the names ORVANTA_SIMD takes.
const char* simdLevelName(SimdLevel level);
// The level a name stands for (exactly one of the three names); false for
// any other text.
bool parseSimdLevel(std::string_view name, SimdLevel& level);

// The best level this processor runs, asked once. SSE2 where the wider forms
// are not compiled.
SimdLevel processorSimdLevel();
// `level`, or the best the processor runs where it lacks `level`.
SimdLevel runnableSimdLevel(SimdLevel level);

// How a level was chosen: what runs, the best the processor runs and, where
// what runs is not what was asked for, why.
struct SimdChoice {
    SimdLevel level = SimdLevel::Sse2;
    SimdLevel processor = SimdLevel::Sse2;
    std::string note;  // empty when level is what was asked for, or nothing was
};
// The choice for the text of ORVANTA_SIMD (null or empty: nothing asked) on
// a processor that runs at most `processor`: the level asked for where the
// processor runs it, else the processor's best, with a note that says so.
SimdChoice chooseSimdLevel(const char* asked, SimdLevel processor);
// The process's choice, made on first use from ORVANTA_SIMD and the
// processor. [any thread]
const SimdChoice& engineSimdChoice();
// The level every unit starts at. [any thread]
SimdLevel engineSimdLevel();

// Of one kind of kernels (a unit's table of function pointers, one per
// level), those of the level the processor runs at most `level`: the one
// place a unit turns its level into code, when it is given the level.
template <class Kernels>
const Kernels& kernelsForLevel(SimdLevel level, const Kernels& sse2, const Kernels& avx2, const Kernels& avx512) {
    switch (runnableSimdLevel(level)) {
    case SimdLevel::Avx512: return avx512;
    case SimdLevel::Avx2: return avx2;
    case SimdLevel::Sse2: break;
    }
    return sse2;
}

// A unit's SIMD level and its kernels at that level (Choose(level), a table
// built with kernelsForLevel), chosen when the unit is given the level, so
// that its processing runs kernels() without asking for the level again.
// The level is capped at what the processor runs. A unit takes this as its
// base; its setSimdLevel is this one.
template <class Kernels, const Kernels& (*Choose)(SimdLevel)>
class KernelsByLevel {
public:
    void setSimdLevel(SimdLevel level) {
        level_ = runnableSimdLevel(level);
        kernels_ = &Choose(level_);
    }
    SimdLevel simdLevel() const { return level_; }
    const Kernels& kernels() const { return *kernels_; }

private:
    SimdLevel level_ = engineSimdLevel();
    const Kernels* kernels_ = &Choose(level_);
};

} // namespace lumo::dsp
