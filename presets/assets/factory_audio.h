#pragma once
// Factory audio made by code: the catalogue of the ten factory wavetables and
// the three procedural samples. `factoryWavetable` and `factorySample` build
// anew on every call; the shared forms build each one once per process and
// hand every caller the same immutable object, so instances that load the same
// factory audio hold it once. Main thread or any worker; building a table or
// sample allocates and takes milliseconds, so it never runs under the engine's
// lock.
#include "engine/dsp/voice/sample_buffer.h"
#include "engine/dsp/voice/wavetable.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace lumo::instrument {

struct FactoryWavetable {
    std::string_view id;           // "factory:..."
    std::string_view displayName;
    bool basic;                    // one of the four classic shapes
};

// The ten catalogue rows in catalogue order.
std::span<const FactoryWavetable> factoryWavetables();

// "Imported" for a "bundled:" reference, the row's name for a catalogue id
// (exact comparison), "Analog Stack" for anything else.
std::string_view wavetableDisplayName(std::string_view reference);

// The table of a catalogue id (exact, case-sensitive); any other text, the
// empty one included, gives the analog stack table.
std::shared_ptr<lumo::dsp::Wavetable> factoryWavetable(std::string_view reference);

// "factory_sample:breath" and "factory_sample:vinyl" give those samples; any
// other text gives bowed metal. Stereo, 88,200 frames at 44,100 Hz, computed
// in single precision from fixed seeds, so identical on every run.
std::shared_ptr<lumo::dsp::SampleBuffer> factorySample(std::string_view reference);

// The same tables and samples as above for the same references, built on the
// first call for each one and shared from then on (thread-safe). Nobody may
// write into them: they are installed in every engine that loads them. The
// engine's own defaults ("factory:analog_stack", "factory:saw") are the very
// tables a fresh engine starts with.
std::shared_ptr<lumo::dsp::Wavetable> sharedFactoryWavetable(std::string_view reference);
std::shared_ptr<lumo::dsp::SampleBuffer> sharedFactorySample(std::string_view reference);

} // namespace lumo::instrument
