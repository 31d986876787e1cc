// The speed of the sounds users play where Google Benchmark is not built (the
// Windows cross build, run under wine): the start sound at 32 voices and at
// one, then every factory preset at 32 voices, each rendering the same 10 s
// as BM_StartSound and BM_FactorySound32Voices. Prints one line per sound with
// the best of `runs` times as a multiple of real time, so the figures of the
// two builds on one machine can be divided.
//
//   orvanta_plugin_timing [--runs N] [<path part>...]
#include "tests/plugin/factory_sound_player.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace factory_sound;

namespace {

constexpr int kTimedBlocks = 1875;  // 10 s

// Seconds of audio rendered per second of processing, the best of `runs`.
double realTimeFactor(const lumo::instrument::Patch& patch, int voices, int runs) {
    double best = 0.0;
    std::vector<float> left, right;
    for (int r = 0; r < runs; ++r) {
        auto engine = playing(patch, voices, left, right);
        float* outs[2] = {left.data(), right.data()};
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < kTimedBlocks; ++b) engine->render(outs, 2, kBlock);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::max(best, kTimedBlocks * kBlock / kRate / took.count());
    }
    return best;
}

bool chosen(const std::string& path, const std::vector<std::string>& parts) {
    if (parts.empty()) return true;
    return std::any_of(parts.begin(), parts.end(), [&](const std::string& p) { return path.find(p) != std::string::npos; });
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<std::string> parts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::clamp(std::atoi(argv[++i]), 1, 100);
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: %s [--runs N] [<path part>...]\n", argv[0]);
            return 2;
        } else {
            parts.push_back(a);
        }
    }
    std::printf("%-45s %7s %12s\n", "sound", "voices", "x real time");
    struct Run {
        std::string path;
        int voices;
    };
    std::vector<Run> list;
    if (chosen(kStartSound, parts)) list.push_back({kStartSound, 1});
    for (const auto& f : lumo::instrument::factoryPresetFiles())
        if (chosen(f.path, parts)) list.push_back({f.path, 32});
    for (const Run& r : list) {
        const auto patch = readFactory(r.path);
        if (!patch) {
            std::printf("%-45s %7d %12s\n", r.path.c_str(), r.voices, "unreadable");
            continue;
        }
        std::printf("%-45s %7d %12.2f\n", r.path.c_str(), r.voices, realTimeFactor(*patch, r.voices, runs));
        std::fflush(stdout);
    }
    return 0;
}
