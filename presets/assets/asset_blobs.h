#pragma once
// The two byte formats in which imported audio travels inside presets.
//
// Sample blob, little-endian throughout:
//   0   4            "OVB1"
//   4   4            channel count, u32, 1 or 2
//   8   4            frame count, u32, at most kSampleBlobMaxFrames
//   12  8            sample rate in Hz, f64 (unaligned), finite, in (0, kSampleBlobMaxRate]
//   20  4 x frames   left (or only) channel, f32
//   ..  4 x frames   right channel, stereo only
// and nothing after it.
//
// Wavetable blob: whole frames of 2,048 f32 samples (8,192 bytes each), no
// header; a non-zero multiple of 8,192 bytes.
//
// Readers check every declared size against the bytes present before they
// allocate, refuse what does not fit with a reason, and give silence (0) for
// samples that are not finite, so a preset can never feed NaN to the engine.
// Main thread or any worker; never the audio thread.
#include "engine/dsp/voice/sample_buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumo::instrument {

using SampleBlob = std::vector<std::uint8_t>;
using WavetableBlob = std::vector<std::uint8_t>;

inline constexpr std::size_t kSampleBlobHeaderBytes = 20;
inline constexpr std::uint32_t kSampleBlobMaxFrames = 1323000;  // 30 s at 44.1 kHz
inline constexpr double kSampleBlobMaxRate = 1000000.0;
inline constexpr std::size_t kWavetableFrameSamples = 2048;
inline constexpr std::size_t kWavetableFrameBytes = 4 * kWavetableFrameSamples;
// A table holds at most this many frames; a blob with more keeps its first ones.
inline constexpr std::size_t kMaxWavetableFrames = 256;
// A blob declaring more frames than this is refused before anything is allocated.
inline constexpr std::size_t kMaxWavetableBlobFrames = 4096;

// The most bytes a blob of each kind can hold: a stereo sample of the most
// frames (10,584,020 bytes), a wavetable of the most frames a blob may
// declare (32 MiB). A package asset or bundle entry declared larger is refused
// from the archive's directory, before anything is unpacked. For scale: the
// factory samples are 88,200-frame stereo buffers (705,620 bytes as a blob),
// the largest factory wavetable has 16 frames, and an import makes at most
// a 1,323,000-frame mono sample or a table of 256 frames (2 MiB).
inline constexpr std::uint64_t kMaxSampleBlobBytes = kSampleBlobHeaderBytes + 2ull * 4 * kSampleBlobMaxFrames;
inline constexpr std::uint64_t kMaxWavetableBlobBytes = std::uint64_t{kMaxWavetableBlobFrames} * kWavetableFrameBytes;
inline constexpr std::uint64_t kMaxAudioBlobBytes =
    kMaxSampleBlobBytes > kMaxWavetableBlobBytes ? kMaxSampleBlobBytes : kMaxWavetableBlobBytes;

// Frames as blob bytes: each frame's first 2,048 samples, a shorter frame
// padded with zeros.
WavetableBlob wavetableBlob(const std::vector<std::vector<float>>& frames);

// Frames of 2,048 floats, at most kMaxWavetableFrames; empty on refusal, with
// the reason in `error` when given.
std::vector<std::vector<float>> decodeWavetableBlob(const std::uint8_t* data, std::size_t size,
                                                    std::string* error = nullptr);

// The buffer as a blob: mono unless some frame's channels differ (a NaN on
// either side counts as a difference), the rate written unchanged.
SampleBlob sampleBlob(const lumo::dsp::SampleBuffer& sample);

// A new buffer (right a copy of left for a mono blob); empty on refusal, with
// the reason in `error` when given. A 20-byte blob of 0 frames gives an empty
// buffer, not a refusal.
std::shared_ptr<lumo::dsp::SampleBuffer> decodeSampleBlob(const std::uint8_t* data, std::size_t size,
                                                          std::string* error = nullptr);

} // namespace lumo::instrument
