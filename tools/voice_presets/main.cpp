// Authoring aid for the factory presets: renders each preset's audition phrase
// through the engine, prints what it measures and, when asked, writes the
// audio so the sound can be heard. Reads the preset documents from a folder
// (normally resources/presets, so an edit is heard without a rebuild) or,
// without --dir, the ones compiled into the library.
//
//   orvanta-voice-presets [--dir <presets folder>] [--wav <folder>] [--markdown] [--write-back]
//                         [--sweep [--seeds <rounds>] [--jobs <n>]] [<path part>...]
//
// Only presets whose path contains one of the given parts are rendered.
// --sweep plays the headroom sweep's 75 chords at velocity 1 instead (each
// chord in `rounds` rounds of other random phases, the first as the headroom
// test plays it; on n threads) and prints each preset's loudness, its worst
// true peak, the chord that reached it and how many chords went above -1 dBTP.
// --write-back (with --dir) first rewrites each chosen document as the preset
// writer writes it, keeping its line ends, so a hand edit takes the exact form
// the factory library expects.
#include "documents/json_writer.h"
#include "presets/library/preset_library.h"
#include "presets/patch_state.h"
#include "presets/preset_record.h"
#include "tools/voice_presets/sound_check.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeBack(const std::string& path, const std::string& text) {
    lumo::instrument::PresetRecord record;
    lumo::doc::Diagnostics diagnostics;
    const auto bundle = lumo::instrument::readFactoryPatchBytes(
        record, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), diagnostics);
    if (!bundle) return false;
    for (const auto& d : diagnostics) std::fprintf(stderr, "%s: %s at %s\n", path.c_str(), d.code.c_str(), d.path.c_str());
    const auto written = lumo::instrument::writePresetDocument(record, *bundle, record.document.id, diagnostics);
    std::string out = lumo::json::dump(written.document);
    if (text.find("\r\n") != std::string::npos) {
        std::string crlf;
        for (char c : out) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        out = std::move(crlf);
    }
    std::ofstream f(path, std::ios::binary);
    f << out;
    return static_cast<bool>(f);
}

// The loudest chord of the headroom sweep: each chord on its own engine in
// every round, the chords shared out over `jobs` threads.
struct Worst {
    double truePeakDb = -200.0;
    std::string chord;
    int over = 0;  // chords above -1 dBTP
};

Worst sweep(const orvanta::sound::Sound& sound, int rounds, int jobs) {
    using namespace orvanta::sound;
    const auto chords = sweepChords();
    std::vector<double> peaks(chords.size(), -200.0);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < chords.size(); i = next++)
            for (int round = 0; round < rounds; ++round)
                peaks[i] = std::max(peaks[i], truePeakDb(renderChord(sound, chords[i], sweepSeed(i, round))));
    };
    std::vector<std::thread> threads;
    for (int j = 1; j < jobs; ++j) threads.emplace_back(work);
    work();
    for (auto& t : threads) t.join();
    Worst w;
    for (std::size_t i = 0; i < chords.size(); ++i) {
        if (peaks[i] > -1.0) ++w.over;
        if (peaks[i] > w.truePeakDb) {
            w.truePeakDb = peaks[i];
            w.chord = chordText(chords[i]);
        }
    }
    return w;
}

// What the command line asks for.
struct Options {
    std::string dir, wavDir;
    bool markdown = false, rewrite = false, sweeping = false;
    int jobs = 1, rounds = 1;
    std::vector<std::string> only;
};

bool readOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) {
            o.dir = argv[++i];
        } else if (a == "--wav" && i + 1 < argc) {
            o.wavDir = argv[++i];
        } else if (a == "--write-back") {
            o.rewrite = true;
        } else if (a == "--markdown") {
            o.markdown = true;
        } else if (a == "--sweep") {
            o.sweeping = true;
        } else if (a == "--seeds" && i + 1 < argc) {
            o.rounds = std::clamp(std::atoi(argv[++i]), 1, 4096);
        } else if (a == "--jobs" && i + 1 < argc) {
            o.jobs = std::clamp(std::atoi(argv[++i]), 1, 64);
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr,
                         "usage: %s [--dir <presets folder>] [--wav <folder>] [--markdown] [--write-back] [--sweep [--seeds <rounds>] [--jobs <n>]] "
                         "[<path part>...]\n",
                         argv[0]);
            return false;
        } else {
            o.only.push_back(a);
        }
    }
    return true;
}

void printHeader(const Options& o) {
    if (o.sweeping)
        std::printf("%-38s %-8s %7s %8s  %-16s %s\n", "preset", "category", "LUFS", "worst TP", "chord", "over -1 dBTP");
    else if (o.markdown)
        std::printf("| preset | category | LUFS | peak dBFS | true peak dBFS | centroid Hz |\n|---|---|---|---|---|---|\n");
    else
        std::printf("%-38s %-8s %7s %7s %7s %7s %7s %7s %6s %7s %7s %6s %7s %6s %6s  %s\n", "preset", "category",
                    "LUFS", "peak", "tpeak", "v1peak", "c1tpeak", "DC", "cent", "<300Hz", "<250Hz", "side", "attack",
                    "tail", "resid", "extra");
}

// The reference section presets are heard against.
void printInitReference() {
    using namespace orvanta::sound;
    for (const char* category : {"Bass", "Lead", "Pad", "Pluck"}) {
        const Measurements m = measure(render(initSound(), defaultPhrase(category)));
        std::printf("init (%s phrase)%*s %-8s %7.1f %7.1f %7.1f\n", category,
                    static_cast<int>(22 - std::string(category).size()), "", "", m.loudnessLufs, m.samplePeakDb,
                    m.truePeakDb);
    }
}

// The measures categories are judged by besides the common ones: how far a
// held note falls (every whole preset: plucks fall, held tones do not), a
// pluck's fall in its first second, keys' brightening with velocity.
void categoryExtra(const orvanta::sound::Sound& sound, const std::string& category, char* extra, std::size_t size) {
    using namespace orvanta::sound;
    const int used = std::snprintf(extra, size, "fall2s %.1f dB", heldNoteFall2sDb(sound));
    if (used < 0 || static_cast<std::size_t>(used) >= size) return;
    char* rest = extra + used;
    const std::size_t left = size - static_cast<std::size_t>(used);
    if (category == "Pluck") {
        std::snprintf(rest, left, ", fall1s %.1f dB", fallAfterPeakDb(renderNote(sound, 60, 1.0f, 1.5, 1.5), 1.0));
    } else if (category == "Keys") {
        const Audio soft = renderNote(sound, 60, 0.35f, 0.6, 0.6);
        const Audio loud = renderNote(sound, 60, 1.0f, 0.6, 0.6);
        const auto level = [](const Audio& a) {
            double e = 0.0;
            for (std::size_t i = 0; i < a.left.size(); ++i) e += a.left[i] * a.left[i] + a.right[i] * a.right[i];
            return 10.0 * std::log10(e + 1e-30);
        };
        std::snprintf(rest, left, ", vel-louder %.1f dB, vel-bright x%.2f, fall1s %.1f dB", level(loud) - level(soft),
                      centroidHz(loud, 0, loud.left.size()) / centroidHz(soft, 0, soft.left.size()),
                      fallAfterPeakDb(renderNote(sound, 60, 1.0f, 1.5, 1.5), 1.0));
    }
}

// Renders, measures and prints one preset; false when it failed (does not
// read, or a sweep chord went above -1 dBTP).
bool voicePreset(const std::string& path, std::string text, const Options& o) {
    using namespace orvanta::sound;
    if (o.rewrite && !o.dir.empty()) {
        if (!writeBack(o.dir + "/" + path, text)) std::fprintf(stderr, "%s: not rewritten\n", path.c_str());
        text = readFile(o.dir + "/" + path);
    }
    auto patch = readPreset(text);
    if (!patch) {
        std::printf("%-38s does not read\n", path.c_str());
        return false;
    }
    const std::string category = patch->category;
    const bool whole = patch->scope == lumo::instrument::PatchScope::Complete;
    const auto phrase = auditionOf(*patch);
    const Sound sound = soundOf(std::move(*patch));
    const Audio audio = render(sound, phrase);
    const Measurements m = measure(audio);
    if (o.sweeping) {
        const Worst w = sweep(sound, o.rounds, o.jobs);
        std::printf("%-38s %-8s %7.1f %8.2f  %-16s %d\n", path.c_str(), category.c_str(), m.loudnessLufs,
                    w.truePeakDb, w.chord.c_str(), w.over);
        std::fflush(stdout);
        return !(w.truePeakDb > -1.0);
    }
    const Measurements hard = measure(render(sound, phrase, 0.0, 1.0f, 0.5));
    const Measurements chords = measure(render(sound, chordPhrase(), 0.0, 1.0f, 0.5));

    char extra[160] = "";
    if (whole) categoryExtra(sound, category, extra, sizeof extra);
    if (o.markdown) {
        std::printf("| %s | %s | %.1f | %.1f | %.1f | %.0f |\n", path.c_str(), category.c_str(), m.loudnessLufs,
                    hard.samplePeakDb, hard.truePeakDb, m.centroidHz);
    } else {
        std::printf("%-38s %-8s %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %6.0f %7.2f %7.2f %6.1f %7.0f %6.1f %6.1f  %s%s\n",
                    path.c_str(), category.c_str(), m.loudnessLufs, m.samplePeakDb, m.truePeakDb,
                    hard.samplePeakDb, chords.truePeakDb, m.dcDb, m.centroidHz, m.lowShare, m.bassShare,
                    m.sideToMidDb,
                    m.attackMs, m.tailSeconds, m.residualDb, extra, m.finite ? "" : " NOT FINITE");
    }
    std::fflush(stdout);
    if (!o.wavDir.empty()) {
        std::string name = path.substr(0, path.size() - 5);
        for (char& c : name)
            if (c == '/') c = '_';
        writeWav(o.wavDir + "/" + name + ".wav", audio);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!readOptions(argc, argv, o)) return 2;
    printHeader(o);
    if (!o.markdown && !o.sweeping && o.only.empty()) printInitReference();
    int failures = 0;
    for (const auto& file : lumo::instrument::factoryPresetFiles()) {
        const std::string path = file.path;
        bool wanted = o.only.empty();
        for (const auto& part : o.only) wanted = wanted || path.find(part) != std::string::npos;
        if (!wanted) continue;
        std::string text = o.dir.empty() ? std::string(file.text, file.length) : readFile(o.dir + "/" + path);
        if (!voicePreset(path, std::move(text), o)) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
