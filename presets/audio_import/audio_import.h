#pragma once
// Turning a user's audio file (WAV, FLAC or MP3) into a sample or a wavetable
// together with the blob under which it travels in presets. Runs on the UI
// thread when the user has picked a file; decoding a long file blocks it. No
// lock, no engine: the caller installs the result through the locked edits.
#include "documents/byte_source.h"
#include "engine/dsp/voice/sample_buffer.h"
#include "engine/dsp/voice/wavetable.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lumo::instrument {

// Most frames decoded for a sample: 30 seconds at 44.1 kHz. Later audio is
// dropped without a message.
inline constexpr std::size_t kImportSampleMaxFrames = 1323000;
// Most frames decoded for a wavetable, and frames of the resulting table.
inline constexpr std::size_t kImportWavetableMaxSamples = 524288;
inline constexpr std::size_t kImportWavetableMaxFrames = 256;

struct ImportedAudio {
    std::shared_ptr<lumo::dsp::SampleBuffer> sample;   // sample import; empty on failure
    std::shared_ptr<lumo::dsp::Wavetable> wavetable;   // wavetable import; empty on failure
    std::vector<std::uint8_t> blob;                    // sample or wavetable blob; empty on failure
    std::string displayName;                           // file name without extension, UTF-8
    std::string fileName;                              // file name with extension, no folders, UTF-8
    bool ok = false;
    std::string error;                                 // empty on success
};

// A file mixed down to one channel at its own rate.
struct DecodedAudio {
    std::vector<float> samples;
    double sampleRate = 0.0;
    bool ok = false;
    std::string error;
};

// Decodes at most `maxFrames` frames of a regular file, each the mean of its
// channels (samples that are not finite become 0). The file is read as the
// decoder goes, so memory follows the frames kept, not the file's size.
// Fails with "Could not open <name>" (also for a named pipe or a device) or
// "<name> is not a WAV, FLAC or MP3 file with audio in it"; <name> is the file
// name in UTF-8.
DecodedAudio decodeAudioFile(const std::filesystem::path& path, std::size_t maxFrames);

// The same for a file's bytes in memory, `name` standing for the file name.
DecodedAudio decodeAudioBytes(const std::uint8_t* bytes, std::size_t size, std::size_t maxFrames,
                              const std::string& name);

// The same from any source. While the decoders look for a format they know
// they read at most the ID3 tags at the start and 4 MiB past them, so an
// input that is no audio is refused after that much, however large it is.
DecodedAudio decodeAudioSource(lumo::doc::ByteSource& bytes, std::size_t maxFrames, const std::string& name);

// The file as a sample at its own rate, both channels the mono mix; a mono blob.
ImportedAudio importSample(const std::filesystem::path& path);

// The file as a wavetable: cut into frames of 2,048 samples (at most 256), or
// squeezed or stretched into one frame when not cut or not longer than a frame.
ImportedAudio importWavetable(const std::filesystem::path& path, bool cutIntoFrames);

// With `cut` and more than 2,048 samples: consecutive frames of 2,048 (the
// last padded with zeros), at most `maxFrames` and at least one. Otherwise one
// frame read across the whole audio as one wrapping cycle (Catmull-Rom).
std::vector<std::vector<float>> sliceWavetableFrames(const float* samples, std::size_t count, bool cut,
                                                     std::size_t maxFrames);

} // namespace lumo::instrument
