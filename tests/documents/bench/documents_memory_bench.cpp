// Peak memory of reading a document, against its text size. A counting
// operator new (this program's only) records the bytes the heap hands out, by
// their usable size, and the highest total reached while a read runs; the
// counters give that peak as a multiple of the text and in bytes. The text
// itself is the caller's and is not counted.
#include "documents/diagnostics.h"
#include "documents/instance.h"
#include "documents/json_reader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>

namespace {
std::size_t liveBytes = 0;
std::size_t peakBytes = 0;

void* countedNew(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    liveBytes += malloc_usable_size(p);
    if (liveBytes > peakBytes) peakBytes = liveBytes;
    return p;
}

void countedDelete(void* p) {
    if (p == nullptr) return;
    liveBytes -= malloc_usable_size(p);
    std::free(p);
}
} // namespace

void* operator new(std::size_t size) { return countedNew(size); }
void* operator new[](std::size_t size) { return countedNew(size); }
void operator delete(void* p) noexcept { countedDelete(p); }
void operator delete[](void* p) noexcept { countedDelete(p); }
void operator delete(void* p, std::size_t) noexcept { countedDelete(p); }
void operator delete[](void* p, std::size_t) noexcept { countedDelete(p); }

namespace {

// A document as a preset of some size would hold it: the header, every
// parameter, a state of nested objects and number lists, an audition clip.
std::string presetLike(int notes) {
    std::string text = R"({"kind":"instance","spec":"1.0","plugin":"orvanta","formatVersion":1,"params":{)";
    for (int i = 0; i < 384; ++i) {
        text += (i ? ",\"" : "\"") + std::string("osc1_param_") + std::to_string(i) + "\":" + std::to_string(i % 7) + ".25";
    }
    text += R"(},"state":{"mseg":[)";
    for (int i = 0; i < 64; ++i) text += (i ? "," : "") + std::string(R"({"t":0.125,"value":-0.5,"curve":0.3})");
    text += R"(],"steps":[0,0.5,1,0.25,0,0.5,1,0.25,0,0.5,1,0.25,0,0.5,1,0.25]},"audition":{"kind":"clip","spec":"1.0","length":64,"notes":[)";
    for (int i = 0; i < notes; ++i) {
        text += (i ? "," : "") + std::string(R"({"pitch":)") + std::to_string(36 + i % 48) +
                R"(,"start":)" + std::to_string(i) + R"(.5,"length":0.25,"velocity":0.8})";
    }
    return text + "]}}";
}

std::string zeros(std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += i ? ",0" : "0";
    return text + "]";
}

void measure(benchmark::State& state, const std::string& text, bool instance) {
    for (auto _ : state) {
        const std::size_t before = liveBytes;
        peakBytes = liveBytes;
        lumo::doc::Diagnostics diagnostics;
        auto value = lumo::json::parse(text, "", diagnostics);
        if (instance && value) benchmark::DoNotOptimize(lumo::doc::readInstance(*value, diagnostics));
        benchmark::DoNotOptimize(value);
        state.counters["peak/text"] = static_cast<double>(peakBytes - before) / static_cast<double>(text.size());
        state.counters["peakMB"] = static_cast<double>(peakBytes - before) / 1048576.0;
    }
    state.counters["textMB"] = static_cast<double>(text.size()) / 1048576.0;
}

void readPresetDocument(benchmark::State& state) { measure(state, presetLike(static_cast<int>(state.range(0))), false); }
void readPresetInstance(benchmark::State& state) { measure(state, presetLike(static_cast<int>(state.range(0))), true); }
void readZeros(benchmark::State& state) { measure(state, zeros(static_cast<std::size_t>(state.range(0))), false); }

} // namespace

BENCHMARK(readPresetDocument)->Arg(16)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(readPresetInstance)->Arg(16)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(readZeros)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(2);

#endif
