// Editing a 100,000-line script: loading it, typing in the middle with the
// per-frame update (colouring, brackets, layout) after each keystroke, and undo.
#include "code_editor/text_editor.h"

#include <benchmark/benchmark.h>

#include <string>

#include "big_script.h"

namespace {

using code_editor_bench::bigScript;

void setTextAndFirstFrame(benchmark::State& state) {
    const std::string text = bigScript();
    const TextEditor::Language& lang = TextEditor::Language::lua();
    // The text is built once outside the timed loop, while the editor is made anew, so an
    // iteration pays for construction, loading, the first full update and destruction.
    for (auto _ : state) {
        TextEditor e;
        e.setLanguage(&lang);
        e.setText(text);
        e.update();
        benchmark::DoNotOptimize(e.lineCount());
    }
}
BENCHMARK(setTextAndFirstFrame)->Unit(benchmark::kMillisecond);

void keystrokeWithFrame(benchmark::State& state) {
    TextEditor e;
    e.setLanguage(&TextEditor::Language::lua());
    e.setText(bigScript());
    e.update();
    e.setCursor({50000, 5});
    int n = 0;
    for (auto _ : state) {
        // Odd iterations type a letter and even ones break the line, so the caret's line stays
        // short while the script grows by one line every two iterations.
        if (++n % 2)
            e.typeChar('a');
        else
            e.typeChar('\n');
        e.update();
    }
}
BENCHMARK(keystrokeWithFrame)->Unit(benchmark::kMicrosecond);

void moveLineAndUndo(benchmark::State& state) {
    TextEditor e;
    e.setText(bigScript());
    e.update();
    e.setCursor({50000, 0});
    for (auto _ : state) {
        // Undo puts the line back before the update runs, so each iteration starts from the same
        // text.
        e.moveLinesDown();
        e.undo();
        e.update();
    }
}
BENCHMARK(moveLineAndUndo)->Unit(benchmark::kMicrosecond);

// The edit alone, without the frame's update.
void keystrokeWithoutFrame(benchmark::State& state) {
    TextEditor e;
    e.setText(bigScript());
    e.update();
    e.setCursor({50000, 5});
    for (auto _ : state) e.typeChar('a');
}
BENCHMARK(keystrokeWithoutFrame)->Unit(benchmark::kMicrosecond);

} // namespace
