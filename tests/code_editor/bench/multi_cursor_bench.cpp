// Edits at many cursors in the 100,000-line script: one keystroke (typing a
// character, Backspace, Enter, Backspace joining lines, undo) at
// state.range(0) carets, each on its own line, with the frame's update after
// it; and selecting every occurrence of a word that most lines hold. A
// keystroke at 10,000 carets has to stay well inside a frame.
#include "code_editor/text_editor.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "big_script.h"

namespace {

using code_editor_bench::bigScript;

// The script, coloured, with one caret at the given index of every
// (100,000 / count)-th line.
std::unique_ptr<TextEditor> scriptWithCarets(std::int64_t count, std::uint64_t index = 4) {
    auto e = std::make_unique<TextEditor>();
    e->setLanguage(&TextEditor::Language::lua());
    e->setText(bigScript());
    const auto n = static_cast<std::uint64_t>(count);
    const std::uint64_t step = e->lineCount() / n;
    e->setCursor({0, index});
    for (std::uint64_t i = 1; i < n; ++i) e->addCursor({i * step, index}, {i * step, index});
    e->normaliseCursors();
    e->update();
    return e;
}

// Typing a character and deleting it again, in turn: one keystroke an iteration.
void typeAtCarets(benchmark::State& state) {
    const auto editor = scriptWithCarets(state.range(0));
    TextEditor& e = *editor;
    bool type = true;
    for (auto _ : state) {
        if (type)
            e.typeChar('x');
        else
            e.backspace(false);
        type = !type;
        e.update();
    }
    state.counters["carets"] = static_cast<double>(e.cursors().cursors.size());
}
BENCHMARK(typeAtCarets)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(20);

// An opening bracket (the pair goes in at every caret) and the closer typed
// over: the auto-closing path.
void bracketAtCarets(benchmark::State& state) {
    const auto editor = scriptWithCarets(state.range(0));
    TextEditor& e = *editor;
    bool open = true;
    for (auto _ : state) {
        e.typeChar(open ? '(' : ')');
        open = !open;
        e.update();
    }
}
BENCHMARK(bracketAtCarets)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(20);

// Enter adds a line at every caret (with its indentation).
void enterAtCarets(benchmark::State& state) {
    const auto editor = scriptWithCarets(state.range(0));
    TextEditor& e = *editor;
    for (auto _ : state) {
        e.typeChar('\n');
        e.update();
    }
}
BENCHMARK(enterAtCarets)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Backspace at the start of a line joins it to the line above, at every
// caret; undo splits them again, replaying the joins backwards. One keystroke
// or one undo an iteration. 50,000 carets join the lines in pairs (at 100,000
// every line would join into one).
void joinLinesAtCarets(benchmark::State& state) {
    const auto editor = scriptWithCarets(state.range(0), 0);
    TextEditor& e = *editor;
    bool join = true;
    for (auto _ : state) {
        if (join)
            e.backspace(false);
        else
            e.undo();
        join = !join;
        e.update();
    }
}
BENCHMARK(joinLinesAtCarets)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(20);

// "velocity" is on two lines in three: 66,666 cursors.
void selectAllOccurrencesOfACommonWord(benchmark::State& state) {
    TextEditor e;
    e.setText(bigScript());
    e.update();
    for (auto _ : state) {
        e.selectAllOccurrences("velocity", true, true);
        e.update();
        benchmark::DoNotOptimize(e.cursors().cursors.size());
    }
    state.counters["cursors"] = static_cast<double>(e.cursors().cursors.size());
}
BENCHMARK(selectAllOccurrencesOfACommonWord)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
