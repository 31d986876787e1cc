// Fuzzes audio import's decoding (WAV, FLAC and MP3 headers and data, from
// memory) and the cutting of what it decodes into wavetable frames. Whatever
// the bytes, decoding returns within its frame limit with finite samples and
// a rate in range, or fails with the file's message.
#include "presets/audio_import/audio_import.h"
#include "tests/documents/fuzz/fuzz_support.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using orvanta::fuzz::check;

// Enough frames to reach past a few decoder chunks, few enough to stay fast.
constexpr std::size_t kMostFrames = 10000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumo::instrument;
    const DecodedAudio decoded = decodeAudioBytes(data, size, kMostFrames, "fuzz.wav");
    if (!decoded.ok) {
        check(decoded.error == "fuzz.wav is not a WAV, FLAC or MP3 file with audio in it", "message");
        check(decoded.samples.empty(), "no samples on failure");
        return 0;
    }
    check(!decoded.samples.empty() && decoded.samples.size() <= kMostFrames, "frame limit");
    check(decoded.sampleRate > 0.0 && decoded.sampleRate <= 1000000.0, "rate");
    for (float x : decoded.samples) check(std::isfinite(x), "finite sample");
    for (const bool cut : {false, true}) {
        const auto frames = sliceWavetableFrames(decoded.samples.data(), decoded.samples.size(), cut, 4);
        check(!frames.empty() && frames.size() <= 4, "frame count");
        for (const auto& frame : frames) check(frame.size() == 2048, "frame size");
    }
    return 0;
}
