// Importing real WAV, FLAC and MP3 files (made at build time by sox, flac and
// lame) as samples and wavetables, the decode limits, and files that are not
// audio.
#include "presets/assets/asset_blobs.h"
#include "presets/audio_import/audio_import.h"
#include "presets/platform/file_source.h"
#include "presets/platform/files.h"
#include "presets_test_support.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/byte_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if !defined(_WIN32)
#  include <sys/stat.h>
#endif

namespace {
namespace audio_import_test {

namespace {

using lumo::instrument::decodeAudioFile;
using lumo::instrument::ImportedAudio;
using lumo::instrument::importSample;
using lumo::instrument::importWavetable;
using lumo::instrument::sliceWavetableFrames;

std::filesystem::path audioFile(const std::string& utf8Name) {
    const auto path = lumo::instrument::appendUtf8(*lumo::instrument::utf8ToPath(ORVANTA_AUDIO_FILES), utf8Name);
    EXPECT_TRUE(path) << utf8Name;
    return path.value_or(std::filesystem::path());
}

struct Tone {
    double frequency = 0.0;
    double amplitude = 0.0;
};

// Frequency from the rising zero crossings (linearly placed) and amplitude
// from the RMS, over the middle 80 % so codec onsets and tails do not count.
Tone measure(const std::vector<float>& s, double rate) {
    const std::size_t from = s.size() / 10;
    const std::size_t to = s.size() - s.size() / 10;
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    double energy = 0.0;
    for (std::size_t i = from; i + 1 < to; ++i) {
        energy += static_cast<double>(s[i]) * s[i];
        if (s[i] < 0.0f && s[i + 1] >= 0.0f) {
            const double at = static_cast<double>(i) + s[i] / (static_cast<double>(s[i]) - s[i + 1]);
            if (first < 0.0) first = at;
            last = at;
            ++crossings;
        }
    }
    Tone tone;
    if (crossings > 1) tone.frequency = (crossings - 1) * rate / (last - first);
    tone.amplitude = std::sqrt(2.0 * energy / static_cast<double>(to - from - 1));
    return tone;
}

TEST(ImportSample, RealFilesDecodeToTheirLengthRateAndTone) {
    struct Case {
        const char* file;
        double rate;
        std::size_t minFrames, maxFrames;  // MP3 adds encoder delay and padding
        double frequency;
        double amplitude;  // of the channel mean
    };
    const Case cases[] = {
        {"sine440_s16_mono_44k.wav", 44100, 44100, 44100, 440, 0.5},
        {"sine1000_s24_stereo_96k.wav", 96000, 48000, 48000, 1000, 0.5},
        {"sine660_f32_leftonly_22k.wav", 22050, 22050, 22050, 660, 0.3},
        {"sine330_f32_mono_44k.wav", 44100, 44100, 44100, 330, 0.25},
        {"sine880_mono_48k.flac", 48000, 48000, 48000, 880, 0.5},
        {"sine550_stereo_44k.flac", 44100, 44100, 44100, 550, 0.4},
        {"sine440_mono_44k.mp3", 44100, 44100, 44100 + 3 * 1152, 440, 0.5},
        {"sine220_stereo_44k.mp3", 44100, 44100, 44100 + 3 * 1152, 220, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ImportedAudio got = importSample(audioFile(c.file));
        ASSERT_TRUE(got.ok) << got.error;
        EXPECT_TRUE(got.error.empty());
        EXPECT_EQ(got.fileName, c.file);
        EXPECT_EQ(got.displayName, std::filesystem::path(c.file).stem().string());
        EXPECT_FALSE(got.wavetable);
        ASSERT_TRUE(got.sample);
        const auto& s = *got.sample;
        EXPECT_EQ(s.sampleRate, c.rate);
        EXPECT_GE(static_cast<std::size_t>(s.length), c.minFrames);
        EXPECT_LE(static_cast<std::size_t>(s.length), c.maxFrames);
        EXPECT_EQ(s.left.size(), static_cast<std::size_t>(s.length));
        // A stereo file becomes the mean of its channels in both channels.
        EXPECT_EQ(s.left, s.right);
        const Tone tone = measure(s.left, s.sampleRate);
        EXPECT_NEAR(tone.frequency, c.frequency, c.frequency * 0.002);
        EXPECT_NEAR(tone.amplitude, c.amplitude, 0.02);

        // The blob is mono and reads back as the same buffer.
        ASSERT_EQ(got.blob.size(), 20 + 4 * s.left.size());
        EXPECT_EQ(got.blob[4], 1);
        const auto back = lumo::instrument::decodeSampleBlob(got.blob.data(), got.blob.size());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->left, s.left);
        EXPECT_EQ(back->sampleRate, c.rate);
    }
}

TEST(ImportSample, AFileLongerThan30SecondsIsCutWithoutAMessage) {
    const ImportedAudio got = importSample(audioFile("long_40s.wav"));
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_TRUE(got.error.empty());
    EXPECT_EQ(got.sample->length, 1323000);
    EXPECT_EQ(got.blob.size(), 20u + 4u * 1323000u);
    EXPECT_NEAR(measure(got.sample->left, 44100.0).frequency, 220.0, 0.5);
}

TEST(ImportSample, ANonAsciiFolderAndFileName) {
    const std::string folder = "\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA\xD0\xB8 \xF0\x9F\x8E\xB5";
    const std::string file = "\xD1\x81\xD0\xB8\xD0\xBD\xD1\x83\xD1\x81.wav";
    const auto path = lumo::instrument::appendUtf8(audioFile(folder), file);
    ASSERT_TRUE(path);
    const ImportedAudio got = importSample(*path);
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.fileName, file);
    EXPECT_EQ(got.displayName, "\xD1\x81\xD0\xB8\xD0\xBD\xD1\x83\xD1\x81");
    EXPECT_EQ(got.sample->length, 44100);
    EXPECT_NEAR(measure(got.sample->left, 44100.0).frequency, 440.0, 0.5);
}

TEST(ImportWavetable, ALongFileGivesAt256FramesTheFirstSamplesOfTheFile) {
    const auto decoded = decodeAudioFile(audioFile("frames_300.wav"), 1000000);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.samples.size(), 300u * 2048u);

    const ImportedAudio got = importWavetable(audioFile("frames_300.wav"), true);
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_FALSE(got.sample);
    ASSERT_TRUE(got.wavetable);
    EXPECT_EQ(got.wavetable->frameCount, 256);
    EXPECT_EQ(got.wavetable->levels.size(), 11u);
    ASSERT_EQ(got.blob.size(), 256u * 8192u);
    const auto frames = lumo::instrument::decodeWavetableBlob(got.blob.data(), got.blob.size());
    ASSERT_EQ(frames.size(), 256u);
    for (std::size_t k : {0u, 100u, 255u})
        EXPECT_TRUE(std::equal(frames[k].begin(), frames[k].end(), decoded.samples.begin() + static_cast<std::ptrdiff_t>(k * 2048)))
            << k;
}

TEST(ImportWavetable, WithoutCuttingAFileBecomesOneFrame) {
    const ImportedAudio got = importWavetable(audioFile("sine880_mono_48k.flac"), false);
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.wavetable->frameCount, 1);
    EXPECT_EQ(got.blob.size(), 8192u);
}

TEST(Import, FilesThatAreNotAudioFailWithTheirNameAndGiveNothing) {
    struct Case {
        const char* file;
        const char* error;
    };
    const Case cases[] = {
        {"notes_not_audio.wav", "notes_not_audio.wav is not a WAV, FLAC or MP3 file with audio in it"},
        {"empty.wav", "empty.wav is not a WAV, FLAC or MP3 file with audio in it"},
        {"truncated_header.wav", "truncated_header.wav is not a WAV, FLAC or MP3 file with audio in it"},
        {"missing.wav", "Could not open missing.wav"},
        {"", "Could not open "},  // the folder itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = c.file[0] != '\0' ? audioFile(c.file) : audioFile("");
        const ImportedAudio sample = importSample(path);
        EXPECT_FALSE(sample.ok);
        EXPECT_EQ(sample.error, c.error);
        EXPECT_FALSE(sample.sample);
        EXPECT_FALSE(sample.wavetable);
        EXPECT_TRUE(sample.blob.empty());
        const ImportedAudio table = importWavetable(path, true);
        EXPECT_FALSE(table.ok);
        EXPECT_EQ(table.error, c.error);
        EXPECT_FALSE(table.wavetable);
        EXPECT_TRUE(table.blob.empty());
        const auto decoded = decodeAudioFile(path, 100);
        EXPECT_FALSE(decoded.ok);
        EXPECT_TRUE(decoded.samples.empty());
    }
}

TEST(DecodeAudioFile, StopsAtTheFrameLimit) {
    for (const std::size_t limit : {std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
                                    std::size_t{44099}, std::size_t{44100}, std::size_t{50000}}) {
        const auto decoded = decodeAudioFile(audioFile("sine440_s16_mono_44k.wav"), limit);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.samples.size(), std::min<std::size_t>(limit, 44100)) << limit;
    }
    EXPECT_FALSE(decodeAudioFile(audioFile("sine440_s16_mono_44k.wav"), 0).ok);
}

// The decoder reads the file as it goes: a few frames of a long file cost a
// few frames of memory, not the file's size (about 3.5 MB here).
TEST(DecodeAudioFile, MemoryFollowsTheFramesKeptNotTheFile) {
    ASSERT_GT(std::filesystem::file_size(audioFile("long_40s.wav")), 3u << 20);
    orvanta::test::PeakMemory peak;
    const auto decoded = decodeAudioFile(audioFile("long_40s.wav"), 1000);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.samples.size(), 1000u);
    EXPECT_LT(peak.peakBytes(), 1u << 20);
}

// A "fact" chunk that declares no bytes: the WAV reader takes four from its
// size, which wraps to nearly 2^64, and skips that in 2 GiB seeks for as long
// as they succeed. Seeks past the end fail, so the header is refused at once
// (before, the decoder stepped for hours), from memory and from a file alike.
TEST(DecodeAudioFile, AChunkSizeThatWrapsIsRefusedAtOnce) {
    const std::uint8_t wav[] = {
        'R', 'I', 'F', 'F', 0xb2, 0x02, 0x00, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0x12, 0x00, 0x00, 0x00,
        0x03, 0x00, 0x02, 0x00, 0x40, 0x1f, 0x00, 0x00, 0x00, 0xfa, 0x00, 0x00, 0x08, 0x00, 0x20, 0x00, 0x00, 0x00,
        'f', 'a', 'c', 't', 0x00, 0x00, 0x00, 0x00, 0xcd, 0x10, 0x00, 0x22, 0x00, 0x00, 0x01, 0x5e, 0x00, 0x01, 0x5e,
        0x01, 'e', 'r', '>'};
    EXPECT_FALSE(lumo::instrument::decodeAudioBytes(wav, sizeof wav, 100, "wrap.wav").ok);

    const std::filesystem::path file = std::filesystem::temp_directory_path() / "orvanta-import-wrap.wav";
    {
        std::FILE* out = std::fopen(file.string().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(wav, 1, sizeof wav, out), sizeof wav);
        std::fclose(out);
    }
    EXPECT_FALSE(decodeAudioFile(file, 100).ok);
    std::filesystem::remove(file);
}

// An ID3v2 tag's header for a body of `body` bytes: "ID3", version 4.0, no
// flags, the size as four 7-bit bytes.
std::vector<std::uint8_t> id3Header(std::uint32_t body) {
    return {'I', 'D', '3', 4, 0, 0, static_cast<std::uint8_t>((body >> 21) & 0x7F),
            static_cast<std::uint8_t>((body >> 14) & 0x7F), static_cast<std::uint8_t>((body >> 7) & 0x7F),
            static_cast<std::uint8_t>(body & 0x7F)};
}

// A file that is no audio costs the decoders' probe, not its size: 1 GiB of
// zeros (a sparse file), bare or behind an ID3 tag, is refused after the tag
// and at most 4 MiB past it, counted through the source the decoder reads.
TEST(DecodeAudioFile, AFileThatIsNoAudioCostsTheProbeNotItsSize) {
    constexpr std::uint64_t kGiB = 1u << 30;
    constexpr std::uint64_t kProbe = 4u << 20;
    constexpr std::uint32_t kTag = 1u << 20;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> head;
        std::uint64_t mostRead;  // the probe, the tag, and the tag headers looked at
    };
    const Case cases[] = {
        {"zeros", {}, kProbe + 10},
        {"zeros behind an ID3 tag", id3Header(kTag), 10 + kTag + kProbe + 20},
    };
    presetstest::ScratchFolder scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path file = scratch.path() / "big.mp3";
        presetstest::writeFile(file, c.head);
        std::error_code ec;
        std::filesystem::resize_file(file, kGiB, ec);
        if (ec) GTEST_SKIP() << "no room for a sparse file: " << ec.message();
        const ImportedAudio got = importSample(file);
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.error, "big.mp3 is not a WAV, FLAC or MP3 file with audio in it");

        lumo::instrument::RegularFile opened = lumo::instrument::openRegularFile(file);
        ASSERT_TRUE(opened.file);
        lumo::instrument::FileSource source(std::move(opened));
        orvanta::test::CountingSource counted(source);
        EXPECT_FALSE(lumo::instrument::decodeAudioSource(counted, 1000, "big.mp3").ok);
        EXPECT_LE(counted.bytesRead, c.mostRead);
    }
}

// Tags before the audio are passed over whatever their size: an MP3 behind a
// tag of 6 MiB (more than the probe) decodes to the same samples as without.
TEST(DecodeAudioFile, AnMp3BehindALargeTagDecodesAsWithout) {
    std::ifstream in(audioFile("sine440_mono_44k.mp3"), std::ios::binary);
    const std::vector<std::uint8_t> mp3((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(mp3.size(), 1000u);
    constexpr std::uint32_t kTag = 6u << 20;
    std::vector<std::uint8_t> tagged = id3Header(kTag);
    tagged.resize(tagged.size() + kTag, 0);
    tagged.insert(tagged.end(), mp3.begin(), mp3.end());
    const auto plain = lumo::instrument::decodeAudioBytes(mp3.data(), mp3.size(), 100000, "plain.mp3");
    const auto behind = lumo::instrument::decodeAudioBytes(tagged.data(), tagged.size(), 100000, "tagged.mp3");
    ASSERT_TRUE(plain.ok) << plain.error;
    ASSERT_TRUE(behind.ok) << behind.error;
    EXPECT_EQ(behind.sampleRate, plain.sampleRate);
    EXPECT_TRUE(presetstest::sameBits(behind.samples, plain.samples));
}

#if !defined(_WIN32)
TEST(DecodeAudioFile, ANamedPipeIsRefusedAtOnce) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "orvanta-import-pipe";
    std::filesystem::create_directories(folder);
    const std::filesystem::path pipe = folder / "pipe.wav";
    std::filesystem::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const ImportedAudio got = importSample(pipe);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, "Could not open pipe.wav");
    std::filesystem::remove_all(folder);
}
#endif

std::vector<float> counting(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i + 1);
    return v;
}

TEST(SliceWavetableFrames, CutsIntoWholeFramesUpToTheLimit) {
    struct Case {
        std::size_t samples;
        std::size_t most;
        std::size_t frames;
        std::size_t lastHeld;  // samples of the last frame that come from the audio
    };
    const Case cases[] = {
        {5000, 256, 3, 904},  {4096, 256, 2, 2048}, {4097, 256, 3, 1},
        {524288, 256, 256, 2048}, {600000, 256, 256, 2048}, {5000, 0, 1, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        const auto in = counting(c.samples);
        const auto frames = sliceWavetableFrames(in.data(), in.size(), true, c.most);
        ASSERT_EQ(frames.size(), c.frames);
        for (std::size_t k = 0; k < frames.size(); ++k) {
            ASSERT_EQ(frames[k].size(), 2048u);
            const std::size_t held = k + 1 == frames.size() ? c.lastHeld : 2048;
            for (std::size_t i = 0; i < 2048; ++i)
                ASSERT_EQ(frames[k][i], i < held ? in[k * 2048 + i] : 0.0f) << k << " " << i;
        }
    }
}

TEST(SliceWavetableFrames, OneFrameIsTheAudioAsOneWrappingCycle) {
    // One cycle of a sine over 1000 samples, read at 2048 points: the wrap at
    // the end makes the read continue into the start of the cycle.
    std::vector<float> sine(1000);
    for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 1000.0);
    for (const bool cut : {true, false}) {
        const auto frames = sliceWavetableFrames(sine.data(), sine.size(), cut, 256);
        ASSERT_EQ(frames.size(), 1u);
        double worst = 0.0;
        for (std::size_t i = 0; i < 2048; ++i)
            worst = std::max(worst, std::fabs(frames[0][i] - std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 2048.0)));
        EXPECT_LT(worst, 2e-5);
        EXPECT_EQ(frames[0][0], sine[0]);
        EXPECT_EQ(frames[0][256], sine[125]);  // 256 x 1000 / 2048 = 125 exactly
    }

    // 2,048 samples map onto themselves; without cutting, 100,000 samples are
    // read across the whole file.
    const auto same = counting(2048);
    EXPECT_EQ(sliceWavetableFrames(same.data(), same.size(), true, 256)[0], same);
    const auto longer = counting(100000);
    const auto squeezed = sliceWavetableFrames(longer.data(), longer.size(), false, 256);
    ASSERT_EQ(squeezed.size(), 1u);
    EXPECT_EQ(squeezed[0][512], longer[25000]);  // 512 x 100000 / 2048 = 25000
    EXPECT_EQ(squeezed[0][1024], longer[50000]);
}

TEST(SliceWavetableFrames, NoSamplesGiveSilenceAndOneSampleAFlatFrame) {
    EXPECT_EQ(sliceWavetableFrames(nullptr, 0, true, 256), (std::vector<std::vector<float>>{std::vector<float>(2048, 0.0f)}));
    const float one = 0.75f;
    EXPECT_EQ(sliceWavetableFrames(&one, 1, true, 256), (std::vector<std::vector<float>>{std::vector<float>(2048, 0.75f)}));
}

} // namespace

} // namespace audio_import_test
} // namespace
