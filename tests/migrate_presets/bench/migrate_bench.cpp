// The migration of many old presets into one bank: each bank is listed once
// per run, so the time grows with the number of presets, not its square.
#include "tools/migrate_presets/migrate.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path scratchFolder() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return fs::temp_directory_path() / ("orvanta-migrate-bench-" + std::to_string(stamp));
}

// state.range(0) old presets of one category, so all land in one bank.
void migrateIntoOneBank(benchmark::State& state) {
    const fs::path scratch = scratchFolder();
    const fs::path old = scratch / "old";
    fs::create_directories(old);
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        std::ofstream out(old / ("preset-" + std::to_string(i) + ".lmpreset"), std::ios::binary);
        out << R"({"name":"Pad )" << i << R"(","tags":{"category":"Pad"},"parameters":{"filt_cutoff":)" << 100 + i
            << R"(,"filt_reso":0.5},"macros":[0.1,0.2,0.3,0.4]})";
    }
    std::FILE* err = std::tmpfile();
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(scratch / "root", ec);
        state.ResumeTiming();
        const auto results = lumo::migrate::migrateLegacyPresets(old, scratch / "root",
                                                                 lumo::migrate::systemReadFolder(), err);
        if (results.size() != static_cast<std::size_t>(state.range(0)) ||
            results.back().status != lumo::migrate::MigrationStatus::Migrated) {
            state.SkipWithError("a preset did not migrate");
            break;
        }
    }
    std::fclose(err);
    std::error_code ec;
    fs::remove_all(scratch, ec);
}
BENCHMARK(migrateIntoOneBank)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
