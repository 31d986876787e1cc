// Peak memory of reading a document, against its text size. A counting
// operator new (this program's only) records the bytes the heap hands out, by
// their usable size, and the highest total reached while a read runs; the
// counters give that peak as a multiple of the text and in bytes. The text
// itself is the caller's and is not counted.
#include "documents/diagnostics.h"
#include "documents/instance.h"
#include "documents/json_reader.h"
#include "tests/documents/document_texts.h"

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

using lumo::doc::test::presetLikeText;
using lumo::doc::test::repeatedArray;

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

void readPresetDocument(benchmark::State& state) { measure(state, presetLikeText(static_cast<int>(state.range(0))), false); }
void readPresetInstance(benchmark::State& state) { measure(state, presetLikeText(static_cast<int>(state.range(0))), true); }
void readZeros(benchmark::State& state) { measure(state, repeatedArray(static_cast<std::size_t>(state.range(0)), "0"), false); }

} // namespace

BENCHMARK(readPresetDocument)->Arg(16)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(readPresetInstance)->Arg(16)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(readZeros)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(2);

#endif
