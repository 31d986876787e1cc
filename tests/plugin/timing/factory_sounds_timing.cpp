// The speed of the sounds users play where Google Benchmark is not built (the
// Windows cross build, run under wine): the start sound at 32 voices and at
// one, then every factory preset at 32 voices, each rendering the same 10 s
// as BM_PluginStartSound and BM_FactorySound32Voices. By default each sound
// plays through the plug-in's CLAP entry as a host plays it (an instance
// made, initialised and activated, the preset loaded through
// "clap.preset-load/2", notes as events, process calls); with --engine in a
// bare engine, where section presets play too. Prints one line per sound with
// the best of `runs` times as a multiple of real time, so the figures of the
// two builds on one machine can be divided. For the Windows build against the
// Linux one, run the two alternately, each pinned to one processor:
//
//   taskset -c 3 build/native-release/tests/orvanta_plugin_timing --runs 1 electropad dust-bed
//   WINEPREFIX=build/windows/wineprefix WINEDEBUG=-all taskset -c 3 wine64
//       build/windows/tests/orvanta_plugin_timing.exe --runs 1 electropad dust-bed
//
// With --add-instance it times instead what a host opening a project does
// (BM_AddInstance): 50 instances made, initialised and activated and kept
// alive, then 20 more added one by one; it prints each added instance's
// milliseconds, their median and their range.
//
// With --library as well, the 20 are added beside 30 alive in a user library
// of 2,000 presets and 500 presets of earlier versions, in a scratch folder
// (BM_AddInstanceBesidePresets).
//
//   orvanta_plugin_timing [--runs N] [--engine] [<path part>...]
//   orvanta_plugin_timing --add-instance [--library]
#include "tests/plugin/clap_sound_player.h"
#include "tests/plugin/factory_sound_player.h"

#include "documents/package.h"
#include "presets/library/preset_library.h"
#include "presets/patch_state.h"
#include "presets/preset_record.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kTimedBlocks = 1875;  // 10 s
constexpr double kAudioSeconds = kTimedBlocks * factory_sound::kBlock / factory_sound::kRate;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One run in a bare engine; the seconds it took.
double engineRun(const lumo::instrument::Patch& patch, int voices) {
    std::vector<float> left, right;
    auto engine = factory_sound::playing(patch, voices, left, right);
    float* outs[2] = {left.data(), right.data()};
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < kTimedBlocks; ++b) engine->render(outs, 2, factory_sound::kBlock);
    return secondsSince(start);
}

// One run through the plug-in, the preset given by its key (empty: the
// instance's start sound); the seconds it took, or a negative number when the
// plug-in did not start or the preset did not load.
double pluginRun(const std::string& key, int voices) {
    const clap_plugin_t* p = clap_sound::makeActive(clap_sound::kBlock);
    if (p == nullptr) return -1.0;
    if (!key.empty() && !clap_sound::loadFactoryPreset(p, key.c_str())) {
        clap_sound::destroy(p);
        return -1.0;
    }
    p->start_processing(p);
    clap_sound::HostBlock block(clap_sound::kBlock);
    clap_sound::startNotes(p, block, voices);
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < kTimedBlocks; ++b) block.process(p);
    const double took = secondsSince(start);
    p->stop_processing(p);
    clap_sound::destroy(p);
    return took;
}

// The key hosts load a factory preset by, or empty for one that is not a
// whole instrument (section presets are not offered to hosts).
std::string factoryKey(const std::string& path) {
    const auto patch = factory_sound::readFactory(path);
    if (!patch || patch->scope != lumo::instrument::PatchScope::Complete) return {};
    const auto& presets = lumo::instrument::factoryPresets().presets;
    const auto index = lumo::instrument::findPresetByName(presets, patch->name);
    return index ? lumo::instrument::presetKey(presets[*index]) : std::string();
}

bool chosen(const std::string& path, const std::vector<std::string>& parts) {
    if (parts.empty()) return true;
    return std::any_of(parts.begin(), parts.end(), [&](const std::string& p) { return path.find(p) != std::string::npos; });
}

// Times instances added beside `alive` live ones, as BM_AddInstance (whose
// host offers blocks of up to 512 frames).
int addInstances(int alive, int added) {
    constexpr std::uint32_t kHostBlock = 512;
    std::vector<const clap_plugin_t*> instances;
    instances.reserve(static_cast<std::size_t>(alive + added));
    for (int i = 0; i < alive; ++i) instances.push_back(clap_sound::makeActive(kHostBlock));
    std::vector<double> ms;
    for (int i = 0; i < added; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const clap_plugin_t* p = clap_sound::makeActive(kHostBlock);
        ms.push_back(secondsSince(start) * 1000.0);
        instances.push_back(p);
    }
    const bool made = std::none_of(instances.begin(), instances.end(), [](const clap_plugin_t* p) { return p == nullptr; });
    for (const clap_plugin_t* p : instances)
        if (p != nullptr) clap_sound::destroy(p);
    if (!made) {
        std::printf("an instance did not start\n");
        return 1;
    }
    std::printf("added beside %d alive, ms:", alive);
    for (const double m : ms) std::printf(" %.2f", m);
    std::sort(ms.begin(), ms.end());
    std::printf("\nmedian %.2f ms, %.2f .. %.2f ms\n", ms[ms.size() / 2], ms.front(), ms.back());
    return 0;
}

// Points the per-user folders at a scratch folder holding `user` presets in
// one bank of the user library and `old` presets of earlier versions (as
// BM_AddInstanceBesidePresets does); gives the scratch folder.
std::filesystem::path fillScratchLibrary(int user, int old) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() /
                          ("orvanta-timing-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
#if defined(_WIN32)
    _putenv_s("APPDATA", root.string().c_str());
    const fs::path bank = root / "Lumo" / "Presets" / "orvanta" / "pads";
    const fs::path earlier = root / "Quorvale" / "Orvanta" / "Presets";
#else
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    const fs::path bank = root / "data" / "Lumo" / "Presets" / "orvanta" / "pads";
    const fs::path earlier = root / "config" / "Quorvale" / "Orvanta" / "Presets";
#endif
    fs::create_directories(bank);
    fs::create_directories(earlier);
    for (int i = 0; i < user; ++i) {
        lumo::instrument::PatchBundle bundle;
        bundle.patch = lumo::instrument::initPatch();
        bundle.patch.name = "User Preset " + std::to_string(i);
        bundle.patch.category = "Pad";
        bundle.patch.parameters.push_back({"filt_cutoff", 200.0f + static_cast<float>(i)});
        lumo::instrument::PresetRecord record;
        lumo::doc::Diagnostics d;
        const std::string id = "user-preset-" + std::to_string(i);
        const auto bytes = lumo::doc::writePackage(lumo::instrument::writePresetDocument(record, bundle, id, d), d);
        std::ofstream out(bank / (id + ".json"), std::ios::binary);
        if (bytes) out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
    for (int i = 0; i < old; ++i) {
        std::ofstream out(earlier / ("old-" + std::to_string(i) + ".lmpreset"), std::ios::binary);
        out << "{\"name\":\"Old Preset " << i << "\",\"version\":6,\"tags\":{\"category\":\"Bass\"},"
            << "\"parameters\":{\"filt_cutoff\":" << 300 + i << "}}";
    }
    return root;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    bool engine = false;
    bool addInstance = false;
    bool library = false;
    std::vector<std::string> parts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::clamp(std::atoi(argv[++i]), 1, 100);
        } else if (a == "--engine") {
            engine = true;
        } else if (a == "--add-instance") {
            addInstance = true;
        } else if (a == "--library") {
            library = true;
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: %s [--runs N] [--engine] [<path part>...] | --add-instance [--library]\n",
                         argv[0]);
            return 2;
        } else {
            parts.push_back(a);
        }
    }
    clap_entry.init("");
    if (addInstance && library) {
        // Beside 30 instances, with 2,000 user presets and 500 of earlier versions.
        const std::filesystem::path scratch = fillScratchLibrary(2000, 500);
        const int code = addInstances(30, 20);
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
        return code;
    }
    if (addInstance) return addInstances(50, 20);
    std::printf("%-45s %7s %12s\n", "sound", "voices", "x real time");
    struct Run {
        std::string path;
        int voices;
    };
    std::vector<Run> list;
    if (chosen(factory_sound::kStartSound, parts)) list.push_back({factory_sound::kStartSound, 1});
    for (const auto& f : lumo::instrument::factoryPresetFiles())
        if (chosen(f.path, parts)) list.push_back({f.path, 32});
    for (const Run& r : list) {
        double best = 0.0;
        const char* failed = nullptr;
        if (engine) {
            const auto patch = factory_sound::readFactory(r.path);
            if (!patch) failed = "unreadable";
            for (int k = 0; patch && k < runs; ++k) best = std::max(best, kAudioSeconds / engineRun(*patch, r.voices));
        } else {
            // The start sound is the instance's own; every other preset is loaded.
            const std::string key = r.path == factory_sound::kStartSound ? std::string() : factoryKey(r.path);
            if (r.path != factory_sound::kStartSound && key.empty()) failed = "section preset";
            for (int k = 0; failed == nullptr && k < runs; ++k) {
                const double took = pluginRun(key, r.voices);
                if (took < 0.0) failed = "did not load";
                else best = std::max(best, kAudioSeconds / took);
            }
        }
        if (failed != nullptr)
            std::printf("%-45s %7d %12s\n", r.path.c_str(), r.voices, failed);
        else
            std::printf("%-45s %7d %12.2f\n", r.path.c_str(), r.voices, best);
        std::fflush(stdout);
    }
    return 0;
}
