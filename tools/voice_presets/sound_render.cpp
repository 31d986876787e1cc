/*
 * Turns a preset and a set of notes into stereo float buffers, then reads peaks from them or
 * writes them to disk. readPreset() and soundOf() prepare a Sound; render(), renderNote() and
 * renderChord() turn their input into note events counted in frames and hand these to play(),
 * which owns the one render loop. play() builds a new engine for each render through engineFor(),
 * so no voice carries over from one render to the next. The phrase and chord builders only produce
 * data, and truePeakDb() and writeWav() work on finished audio.
 */
#include "tools/voice_presets/sound_render.h"

#include "engine/dsp/synth/synth_engine.h"
#include "presets/assets/patch_sources.h"
#include "presets/library/preset_library.h"
#include "presets/patch_state.h"
#include "presets/preset_record.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>

namespace orvanta::sound {

using lumo::instrument::AuditionMotif;
using lumo::instrument::MotifNote;
using lumo::instrument::Patch;
using lumo::instrument::PatchScope;

namespace {

constexpr std::int32_t kSpan = 64;

// The four-phase interpolator of the true peak: tap j of the 49-tap sinc
// (cut-off at the original Nyquist frequency, Hann window) belongs to phase
// j % 4 and reads the input j / 4 samples back. Taps that come out zero (the
// window's ends and the sinc's zero crossings) are left out.
struct TruePeakFilter {
    static constexpr int kFactor = 4;
    static constexpr int kTaps = 49;
    static constexpr int kHistory = (kTaps + kFactor - 1) / kFactor;  // 13 input samples
    // Phase 0 ends up with a single tap: its j are multiples of 4, where the sinc is zero except
    // at the centre, j = 24. That tap is 1 and returns the sample 24 / 4 = 6 back unchanged. The
    // other phases keep 12 taps each.
    struct Phase {
        std::array<double, kHistory> coeff{};
        std::array<int, kHistory> back{};
        int count = 0;
    };
    std::array<Phase, kFactor> phases{};

    TruePeakFilter() {
        for (int j = 0; j < kTaps; ++j) {
            const double m = j - (kTaps - 1) / 2.0;
            double c = 1.0;
            // The centre tap would be 0 / 0, so it keeps its limit of 1.
            if (std::abs(m) > 1e-6) c = std::sin(m * std::numbers::pi / kFactor) / (m * std::numbers::pi / kFactor);
            c *= 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * j / (kTaps - 1)));
            // At the zero crossings sin() leaves a tiny rounding residue rather than 0, hence a
            // threshold instead of a test for zero.
            if (std::abs(c) > 1e-6) {
                Phase& p = phases[static_cast<std::size_t>(j % kFactor)];
                p.coeff[static_cast<std::size_t>(p.count)] = c;
                p.back[static_cast<std::size_t>(p.count)] = j / kFactor;
                ++p.count;
            }
        }
    }
};

// A beat is 24000 frames at 120 BPM, so beat 0.75 is frame 18000. Frames are rounded from absolute
// beats, so rounding errors don't add up along a phrase.
std::size_t beatFrame(double beat) { return static_cast<std::size_t>(std::llround(beat * 60.0 / kTempo * kRate)); }

struct NoteEvent {
    std::size_t at;
    bool on;
    int key;
    float velocity;
};

// The section is installed second, so it lands on the complete patch below it. A seed of 0 leaves
// the engine's own random seed in place.
std::unique_ptr<lumo::dsp::SynthEngine> engineFor(const Sound& sound, std::uint64_t seed) {
    auto engine = std::make_unique<lumo::dsp::SynthEngine>(nullptr);
    engine->prepare(kRate, static_cast<std::uint32_t>(kSpan));
    const lumo::instrument::ImportMap none;
    installPatch(*engine, sound.patch, lumo::instrument::resolveSources(sound.patch, none), false);
    if (sound.section)
        installPatch(*engine, *sound.section, lumo::instrument::resolveSources(*sound.section, none), false);
    if (seed != 0) engine->setRandomSeed(seed);
    return engine;
}

// Renders until afterTail seconds past the reported tail after the last
// note-off, or until `limit` frames when that comes first.
Audio play(const Sound& sound, std::vector<NoteEvent> events, double afterTail, std::size_t limit = SIZE_MAX,
           std::uint64_t seed = 0) {
    // The order matters when a key is repeated without a gap: in the Pad phrase key 67 ends and
    // starts again at beat 4. With the note-on first, the note-off after it would release the new
    // note.
    std::stable_sort(events.begin(), events.end(), [](const NoteEvent& a, const NoteEvent& b) {
        return a.at != b.at ? a.at < b.at : (!a.on && b.on);  // note-offs first at one frame
    });
    auto engine = engineFor(sound, seed);
    Audio out;
    out.tailSeconds = engine->tailSeconds();
    out.firstNoteOn = events.empty() ? 0 : events.front().at;
    out.firstNoteOff = SIZE_MAX;
    for (const auto& e : events) {
        if (!e.on) {
            out.lastNoteOff = std::max(out.lastNoteOff, e.at);
            out.firstNoteOff = std::min(out.firstNoteOff, e.at);
        }
    }
    if (out.firstNoteOff == SIZE_MAX) out.firstNoteOff = out.lastNoteOff;
    const std::size_t total =
        std::min(limit, out.lastNoteOff + static_cast<std::size_t>((out.tailSeconds + afterTail) * kRate));
    out.left.assign(total, 0.0f);
    out.right.assign(total, 0.0f);
    std::size_t next = 0;
    for (std::size_t pos = 0; pos < total;) {
        while (next < events.size() && events[next].at <= pos) {
            const auto& e = events[next++];
            if (e.on)
                engine->hostNoteOn(0, static_cast<std::uint32_t>(e.key), e.velocity);
            else
                engine->hostNoteOff(0, static_cast<std::uint32_t>(e.key));
        }
        std::size_t end = std::min(total, pos + static_cast<std::size_t>(kSpan));
        // A span stops early at the next event, so notes start on their exact frame: with a
        // note-off at 18000 the span from 17984 is 16 frames long. The loop above has sent every
        // event up to pos, so a span is never empty.
        if (next < events.size()) end = std::min(end, events[next].at);
        engine->setTransport(kTempo, true, static_cast<double>(pos) / kRate * kTempo / 60.0);
        float* outs[2] = {out.left.data() + pos, out.right.data() + pos};
        engine->render(outs, 2, static_cast<std::int32_t>(end - pos));
        pos = end;
    }
    return out;
}

} // namespace

std::optional<Patch> readPreset(std::string_view text) {
    lumo::instrument::PresetRecord record;
    lumo::doc::Diagnostics diagnostics;
    auto bundle = lumo::instrument::readFactoryPatchBytes(
        record, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), diagnostics);
    if (!bundle) return std::nullopt;
    return std::move(bundle->patch);
}

// Keeps the rule that Sound::patch is a complete patch: any scope but Complete is treated as a
// section over the init patch.
Sound soundOf(Patch patch) {
    Sound sound;
    if (patch.scope == PatchScope::Complete) {
        sound.patch = std::move(patch);
    } else {
        sound.patch = lumo::instrument::initPatch();
        sound.section = std::move(patch);
    }
    return sound;
}

// Each note is start beat, length in beats, key and velocity. The category has to match exactly,
// case included; an empty or unknown one gets the last figure. render() reads only the notes, so
// the leading 8 or 12 doesn't set the length of a render.
AuditionMotif defaultPhrase(std::string_view category) {
    if (category == "Bass")  // a two-bar line around C2
        return {8.0,
                {{0.0, 0.75, 36, 0.9f}, {1.0, 0.5, 36, 0.7f}, {1.5, 0.5, 43, 0.8f}, {2.0, 1.0, 39, 0.9f},
                 {3.0, 0.5, 41, 0.75f}, {4.0, 1.5, 36, 0.9f}, {6.0, 1.0, 31, 0.85f}}};
    if (category == "Pad" || category == "Texture")  // two held chords
        return {12.0,
                {{0.0, 4.0, 48, 0.8f}, {0.0, 4.0, 55, 0.75f}, {0.0, 4.0, 63, 0.75f}, {0.0, 4.0, 67, 0.7f},
                 {4.0, 4.0, 44, 0.8f}, {4.0, 4.0, 51, 0.75f}, {4.0, 4.0, 60, 0.75f}, {4.0, 4.0, 67, 0.7f}}};
    if (category == "Lead")  // a melody around C5
        return {8.0,
                {{0.0, 1.0, 72, 0.9f}, {1.0, 0.5, 75, 0.8f}, {1.5, 0.5, 77, 0.8f}, {2.0, 1.5, 79, 0.95f},
                 {4.0, 0.5, 77, 0.8f}, {4.5, 0.5, 75, 0.8f}, {5.0, 2.0, 72, 0.9f}}};
    if (category == "Keys")  // chords with soft and hard notes
        return {8.0,
                {{0.0, 1.5, 60, 0.9f}, {0.0, 1.5, 64, 0.8f}, {0.0, 1.5, 67, 0.8f}, {2.0, 0.5, 72, 0.5f},
                 {2.5, 0.5, 71, 0.6f}, {3.0, 0.5, 67, 0.7f}, {4.0, 2.0, 57, 0.85f}, {4.0, 2.0, 60, 0.8f},
                 {4.0, 2.0, 64, 0.8f}}};
    // Pluck and anything else: a figure around C4
    return {8.0,
            {{0.0, 0.25, 60, 0.9f}, {0.5, 0.25, 63, 0.7f}, {1.0, 0.25, 67, 0.8f}, {1.5, 0.25, 70, 0.7f},
             {2.0, 0.5, 72, 0.9f}, {3.0, 0.25, 67, 0.7f}, {4.0, 0.25, 65, 0.9f}, {4.5, 0.25, 68, 0.7f},
             {5.0, 1.0, 72, 0.85f}}};
}

AuditionMotif auditionOf(const Patch& patch) {
    // An audition of its own without notes counts as none.
    if (patch.auditionMotif && !patch.auditionMotif->notes.empty()) return *patch.auditionMotif;
    return defaultPhrase(patch.category);
}

AuditionMotif chordPhrase() {
    // Open and close voicings from C2 to A5: the register and spacing decide
    // how the voices' peaks stack up.
    constexpr int kChords[6][5] = {{36, 43, 48, 52, 55}, {48, 51, 55, 58, 62}, {60, 64, 67, 71, 74},
                                   {66, 70, 73, 77, 80}, {72, 74, 76, 79, 84}, {81, 84, 88, 91, 93}};
    AuditionMotif phrase{12.0, {}};
    // Each chord ends where the next begins. Chords 0 and 1 share keys 48 and 55 at beat 2, so
    // this relies on play() sending the note-offs first.
    for (int c = 0; c < 6; ++c)
        for (const int key : kChords[c]) phrase.notes.push_back({2.0 * c, 2.0, key, 1.0f});
    return phrase;
}

Sound initSound() { return soundOf(lumo::instrument::initPatch()); }

Audio render(const Sound& sound, const AuditionMotif& phrase, double afterTail, float forcedVelocity, double stopAfter) {
    std::vector<NoteEvent> events;
    for (const MotifNote& n : phrase.notes) {
        const float v = forcedVelocity > 0.0f ? forcedVelocity : n.velocity;
        events.push_back({beatFrame(n.startBeat), true, n.note, std::clamp(v, 0.0f, 1.0f)});
        events.push_back({beatFrame(n.startBeat + n.lengthBeats), false, n.note, 0.0f});
    }
    if (stopAfter < 0.0) return play(sound, std::move(events), afterTail);
    // With stopAfter given, afterTail has no effect; the limit is counted from the last event, so
    // 0.5 s puts it 24000 frames further on.
    std::size_t lastOff = 0;
    for (const auto& e : events) lastOff = std::max(lastOff, e.at);
    return play(sound, std::move(events), 0.0, lastOff + static_cast<std::size_t>(stopAfter * kRate));
}

Audio renderNote(const Sound& sound, int key, float velocity, double holdSeconds, double renderSeconds) {
    // The hold has to reach at least one frame. At 0 both events fall on frame 0, where play()
    // sends the note-off first, and the key would stay held.
    const auto off = static_cast<std::size_t>(holdSeconds * kRate);
    return play(sound, {{0, true, key, velocity}, {off, false, key, 0.0f}}, 0.0,
                static_cast<std::size_t>(renderSeconds * kRate));
}

std::vector<Chord> sweepChords() {
    // Close major, open major (root, fifth, octave, tenth, twelfth) and close
    // minor, on roots 24, 26, ... 72: 75 chords.
    constexpr int kVoicings[3][5] = {{0, 4, 7, 12, 16}, {0, 7, 12, 16, 19}, {0, 3, 7, 12, 15}};
    std::vector<Chord> chords;
    // The loops fix each chord's place in the list, three per root: root 28 in the minor voicing
    // is at 2 * 3 + 2 = 8, keys 28-31-35-40-43.
    for (int root = 24; root <= 72; root += 2)
        for (const auto& voicing : kVoicings) {
            Chord c{};
            for (std::size_t i = 0; i < c.size(); ++i) c[i] = root + voicing[i];
            chords.push_back(c);
        }
    return chords;
}

std::uint64_t sweepSeed(std::size_t chord, int round) {
    // Golden-ratio steps through a SplitMix64 finaliser: distinct, never 0
    // for the chords and rounds a sweep uses.
    std::uint64_t z = 0x9E3779B97F4A7C15ull * (static_cast<std::uint64_t>(chord) + 1) +
                      0xBF58476D1CE4E5B9ull * static_cast<std::uint64_t>(round);
    // Each of these steps can be undone, so different inputs stay different. Zero would map to
    // zero, which is why the sum above starts from chord + 1.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // 0 would tell engineFor() to keep the engine's own seed, so it is never returned.
    return z != 0 ? z : 1;
}

std::string chordText(const Chord& chord) {
    std::string text;
    for (const int key : chord) {
        if (!text.empty()) text += '-';
        text += std::to_string(key);
    }
    return text;
}

Audio renderChord(const Sound& sound, const Chord& chord, std::uint64_t seed) {
    // The hold is 72000 frames and the limit 96000. Passing the same 0.5 s as afterTail keeps
    // play()'s other end from falling before the limit, even with a reported tail of 0.
    const auto off = static_cast<std::size_t>(kSweepHoldSeconds * kRate);
    std::vector<NoteEvent> events;
    for (const int key : chord) {
        events.push_back({0, true, key, 1.0f});
        events.push_back({off, false, key, 0.0f});
    }
    // Exactly the hold and the time after it, however long the reported tail.
    return play(sound, std::move(events), kSweepAfterSeconds,
                off + static_cast<std::size_t>(kSweepAfterSeconds * kRate), seed);
}

// Expects a magnitude: 0.5 gives about -6.02 dB. The floor meets the curve at 1e-10, which is -200
// dB, and keeps silence from becoming minus infinity.
double toDb(double amplitude) { return amplitude > 1e-10 ? 20.0 * std::log10(amplitude) : -200.0; }

double truePeakDb(std::span<const float> samples) {
    static const TruePeakFilter filter;
    constexpr int kHistory = TruePeakFilter::kHistory;
    std::array<float, kHistory> history{};
    int at = 0;  // where the newest sample goes
    double peak = 0.0;
    for (const float x : samples) {
        history[static_cast<std::size_t>(at)] = x;
        // The interpolated points lag x by six samples, the delay of the centre tap, so the input
        // is counted here directly, the last samples of the buffer included.
        peak = std::max(peak, std::abs(static_cast<double>(x)));
        for (const auto& phase : filter.phases) {
            double acc = 0.0;
            for (int t = 0; t < phase.count; ++t) {
                // back is at most 12 in a ring of 13, so one wrap is enough.
                int i = at - phase.back[static_cast<std::size_t>(t)];
                if (i < 0) i += kHistory;
                acc += static_cast<double>(history[static_cast<std::size_t>(i)]) * phase.coeff[static_cast<std::size_t>(t)];
            }
            // The interpolated samples are single precision, as the meter keeps them.
            peak = std::max(peak, std::abs(static_cast<double>(static_cast<float>(acc))));
        }
        if (++at == kHistory) at = 0;
    }
    return toDb(peak);
}

double truePeakDb(const Audio& audio) { return std::max(truePeakDb(audio.left), truePeakDb(audio.right)); }

bool writeWav(const std::string& path, const Audio& audio) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    auto put = [f](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFFu), f);
    };
    const auto frames = static_cast<std::uint32_t>(audio.left.size());
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out the first 8 bytes of the 44-byte header, and a frame is two 4-byte
    // floats. One second is 384000 data bytes and a RIFF size of 384036.
    put(36 + frames * 8, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put(16, 4);
    put(3, 2);  // IEEE float
    put(2, 2);
    put(static_cast<std::uint32_t>(kRate), 4);
    put(static_cast<std::uint32_t>(kRate) * 8, 4);
    put(8, 2);
    put(32, 2);
    std::fwrite("data", 1, 4, f);
    put(frames * 8, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Samples are written unclipped, so peaks above full scale stay in the file.
        const float s[2] = {audio.left[i], audio.right[i]};
        std::fwrite(s, sizeof(float), 2, f);
    }
    return std::fclose(f) == 0;
}

} // namespace orvanta::sound
