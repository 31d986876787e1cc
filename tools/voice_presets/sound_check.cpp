#include "tools/voice_presets/sound_check.h"

#include "engine/dsp/synth/synth_engine.h"
#include "presets/assets/patch_sources.h"
#include "presets/library/preset_library.h"
#include "presets/patch_state.h"
#include "presets/preset_record.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <complex>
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
constexpr std::size_t kFftSize = 8192;

double toDb(double amplitude) { return amplitude > 1e-10 ? 20.0 * std::log10(amplitude) : -200.0; }
double powerDb(double power) { return power > 1e-20 ? 10.0 * std::log10(power) : -200.0; }

std::size_t beatFrame(double beat) { return static_cast<std::size_t>(std::llround(beat * 60.0 / kTempo * kRate)); }

struct NoteEvent {
    std::size_t at;
    bool on;
    int key;
    float velocity;
};

std::unique_ptr<lumo::dsp::SynthEngine> engineFor(const Sound& sound) {
    auto engine = std::make_unique<lumo::dsp::SynthEngine>(nullptr);
    engine->prepare(kRate, static_cast<std::uint32_t>(kSpan));
    const lumo::instrument::ImportMap none;
    installPatch(*engine, sound.patch, lumo::instrument::resolveSources(sound.patch, none), false);
    if (sound.section)
        installPatch(*engine, *sound.section, lumo::instrument::resolveSources(*sound.section, none), false);
    return engine;
}

Audio play(const Sound& sound, std::vector<NoteEvent> events, double afterTail) {
    std::stable_sort(events.begin(), events.end(), [](const NoteEvent& a, const NoteEvent& b) {
        return a.at != b.at ? a.at < b.at : (!a.on && b.on);  // note-offs first at one frame
    });
    auto engine = engineFor(sound);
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
    const std::size_t total = out.lastNoteOff + static_cast<std::size_t>((out.tailSeconds + afterTail) * kRate);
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
        if (next < events.size()) end = std::min(end, events[next].at);
        engine->setTransport(kTempo, true, static_cast<double>(pos) / kRate * kTempo / 60.0);
        float* outs[2] = {out.left.data() + pos, out.right.data() + pos};
        engine->render(outs, 2, static_cast<std::int32_t>(end - pos));
        pos = end;
    }
    return out;
}

// In-place radix-2 FFT.
void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Mean power spectrum (bins 0..N/2) of the mid signal over [from, to), Hann
// windows with half overlap; a stretch shorter than one window is zero-padded.
std::vector<double> powerSpectrum(const Audio& audio, std::size_t from, std::size_t to) {
    std::vector<double> power(kFftSize / 2 + 1, 0.0);
    to = std::min(to, audio.left.size());
    if (from >= to) return power;
    std::vector<std::complex<double>> buf(kFftSize);
    std::size_t windows = 0;
    for (std::size_t start = from; start < to; start += kFftSize / 2) {
        for (std::size_t i = 0; i < kFftSize; ++i) {
            const std::size_t f = start + i;
            const double mid = f < to ? 0.5 * (static_cast<double>(audio.left[f]) + audio.right[f]) : 0.0;
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kFftSize);
            buf[i] = {mid * w, 0.0};
        }
        fft(buf);
        for (std::size_t b = 0; b < power.size(); ++b) power[b] += std::norm(buf[b]);
        ++windows;
    }
    for (double& p : power) p /= static_cast<double>(windows);
    return power;
}

double binHz(std::size_t bin) { return static_cast<double>(bin) * kRate / kFftSize; }

std::array<double, kBandCount> bandPowers(const std::vector<double>& power) {
    std::array<double, kBandCount> bands{};
    for (std::size_t b = 1; b < power.size(); ++b) {
        const double hz = binHz(b);
        for (std::size_t k = 0; k < kBandCount; ++k) {
            const double lo = bandCentre(k) * std::pow(2.0, -1.0 / 6.0);
            const double hi = bandCentre(k) * std::pow(2.0, 1.0 / 6.0);
            if (hz >= lo && hz < hi) bands[k] += power[b];
        }
    }
    return bands;
}

double centroidOf(const std::vector<double>& power) {
    double num = 0.0, den = 0.0;
    for (std::size_t b = 1; b < power.size(); ++b) {
        const double hz = binHz(b);
        if (hz < 20.0) continue;
        num += hz * power[b];
        den += power[b];
    }
    return den > 0.0 ? num / den : 0.0;
}

} // namespace

double bandCentre(std::size_t band) { return 31.5 * std::pow(2.0, static_cast<double>(band) / 3.0); }

std::optional<Patch> readPreset(std::string_view text) {
    lumo::instrument::PresetRecord record;
    lumo::doc::Diagnostics diagnostics;
    auto bundle = lumo::instrument::readFactoryPatchBytes(
        record, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), diagnostics);
    if (!bundle) return std::nullopt;
    return std::move(bundle->patch);
}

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
    if (patch.auditionMotif && !patch.auditionMotif->notes.empty()) return *patch.auditionMotif;
    return defaultPhrase(patch.category);
}

AuditionMotif chordPhrase() {
    // Open and close voicings from C2 to A5: the register and spacing decide
    // how the voices' peaks stack up.
    constexpr int kChords[6][5] = {{36, 43, 48, 52, 55}, {48, 51, 55, 58, 62}, {60, 64, 67, 71, 74},
                                   {66, 70, 73, 77, 80}, {72, 74, 76, 79, 84}, {81, 84, 88, 91, 93}};
    AuditionMotif phrase{12.0, {}};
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
    std::size_t lastOff = 0;
    for (const auto& e : events) lastOff = std::max(lastOff, e.at);
    Audio a = play(sound, std::move(events), 0.0);
    const std::size_t total = std::min(a.left.size(), lastOff + static_cast<std::size_t>(stopAfter * kRate));
    a.left.resize(total);
    a.right.resize(total);
    return a;
}

Audio renderNote(const Sound& sound, int key, float velocity, double holdSeconds, double renderSeconds) {
    const auto off = static_cast<std::size_t>(holdSeconds * kRate);
    Audio a = play(sound, {{0, true, key, velocity}, {off, false, key, 0.0f}}, 0.0);
    const auto total = static_cast<std::size_t>(renderSeconds * kRate);
    if (a.left.size() > total) {
        a.left.resize(total);
        a.right.resize(total);
    }
    return a;
}

Measurements measure(const Audio& audio) {
    Measurements m;
    m.tailSeconds = audio.tailSeconds;
    const std::size_t n = audio.left.size();
    double peak = 0.0, sumL = 0.0, sumR = 0.0, mid = 0.0, side = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double l = audio.left[i], r = audio.right[i];
        if (!std::isfinite(l) || !std::isfinite(r)) {
            m.finite = false;
            continue;
        }
        peak = std::max({peak, std::abs(l), std::abs(r)});
        sumL += l;
        sumR += r;
        mid += 0.25 * (l + r) * (l + r);
        side += 0.25 * (l - r) * (l - r);
    }
    if (!m.finite) return m;
    m.samplePeakDb = toDb(peak);
    m.dcDb = n > 0 ? toDb(std::max(std::abs(sumL), std::abs(sumR)) / static_cast<double>(n)) : -200.0;
    m.sideToMidDb = powerDb(side) - powerDb(mid);

    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(kRate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (st != nullptr) {
        std::vector<float> interleaved(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            interleaved[2 * i] = audio.left[i];
            interleaved[2 * i + 1] = audio.right[i];
        }
        ebur128_add_frames_float(st, interleaved.data(), n);
        double lufs = -HUGE_VAL;
        if (ebur128_loudness_global(st, &lufs) == EBUR128_SUCCESS && std::isfinite(lufs)) m.loudnessLufs = lufs;
        double tp = 0.0, tpMax = 0.0;
        for (unsigned int c = 0; c < 2; ++c)
            if (ebur128_true_peak(st, c, &tp) == EBUR128_SUCCESS) tpMax = std::max(tpMax, tp);
        m.truePeakDb = toDb(tpMax);
        ebur128_destroy(&st);
    }

    const auto power = powerSpectrum(audio, audio.firstNoteOn, n);
    m.centroidHz = centroidOf(power);
    double all = 0.0, low = 0.0;
    for (std::size_t b = 1; b < power.size(); ++b) {
        all += power[b];
        if (binHz(b) < 300.0) low += power[b];
    }
    m.lowShare = all > 0.0 ? low / all : 0.0;
    const auto bands = bandPowers(power);
    for (std::size_t k = 0; k < kBandCount; ++k) m.bandsDb[k] = all > 0.0 ? powerDb(bands[k] / all) : -200.0;

    // Attack: 5 ms RMS windows from the first note-on over the first notes.
    const std::size_t win = static_cast<std::size_t>(0.005 * kRate);
    std::vector<double> env;
    for (std::size_t s = audio.firstNoteOn; s + win <= std::min(n, audio.firstNoteOff); s += win) {
        double e = 0.0;
        for (std::size_t i = s; i < s + win; ++i) {
            const double v = 0.5 * (static_cast<double>(audio.left[i]) + audio.right[i]);
            e += v * v;
        }
        env.push_back(e / static_cast<double>(win));
    }
    if (!env.empty()) {
        const double top = *std::max_element(env.begin(), env.end());
        for (std::size_t i = 0; i < env.size(); ++i) {
            if (env[i] >= 0.5 * top) {  // -3 dB in power
                m.attackMs = static_cast<double>(i + 1) * 5.0;
                break;
            }
        }
    }

    const auto quiet = audio.lastNoteOff + static_cast<std::size_t>(audio.tailSeconds * kRate);
    double rest = 0.0;
    for (std::size_t i = quiet; i < n; ++i)
        rest = std::max({rest, std::abs(static_cast<double>(audio.left[i])), std::abs(static_cast<double>(audio.right[i]))});
    m.residualDb = toDb(rest);
    return m;
}

std::vector<double> levelCurve(const Audio& audio, double windowMs) {
    const auto win = std::max<std::size_t>(1, static_cast<std::size_t>(windowMs * 0.001 * kRate));
    std::vector<double> curve;
    for (std::size_t s = 0; s + win <= audio.left.size(); s += win) {
        double e = 0.0;
        for (std::size_t i = s; i < s + win; ++i) {
            const double v = 0.5 * (static_cast<double>(audio.left[i]) + audio.right[i]);
            e += v * v;
        }
        curve.push_back(powerDb(e / static_cast<double>(win)));
    }
    return curve;
}

double fallAfterPeakDb(const Audio& audio, double afterSeconds) {
    constexpr double kWindowMs = 10.0;
    const auto curve = levelCurve(audio, kWindowMs);
    if (curve.empty()) return 0.0;
    const auto top = std::max_element(curve.begin(), curve.end());
    const auto at = static_cast<std::size_t>(top - curve.begin()) +
                    static_cast<std::size_t>(std::llround(afterSeconds * 1000.0 / kWindowMs));
    if (at >= curve.size()) return *top - curve.back();
    return *top - curve[at];
}

double centroidHz(const Audio& audio, std::size_t from, std::size_t to) {
    return centroidOf(powerSpectrum(audio, from, to));
}

bool writeWav(const std::string& path, const Audio& audio) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    auto put = [f](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFFu), f);
    };
    const auto frames = static_cast<std::uint32_t>(audio.left.size());
    std::fwrite("RIFF", 1, 4, f);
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
        const float s[2] = {audio.left[i], audio.right[i]};
        std::fwrite(s, sizeof(float), 2, f);
    }
    return std::fclose(f) == 0;
}

} // namespace orvanta::sound
