// One frame of the editor (update, input, drawing) on a 100,000-line script in
// a headless UI context: only the visible rows are drawn, so a frame costs the
// same wherever the view stands.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "code_editor/text_editor.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "../../ui/bench/headless_frame.h"
#include "big_script.h"

namespace {

using namespace lumo::ui;
using code_editor_bench::bigScript;
using lumo::ui::bench::Headless;

// state.range(0): the line at the top of the view.
void editorFrame(benchmark::State& state) {
    Headless h;
    TextEditor e;
    e.setLanguage(&TextEditor::Language::lua());
    e.setText(bigScript());
    e.requestFocus();
    auto draw = [&](ImDrawList*) {
        FontScope font(5);
        e.render("editor", {1000, 800}, 0, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_HorizontalScrollbar);
    };
    for (int i = 0; i < 3; ++i) h.frame(draw);
    e.setCursor({static_cast<std::uint64_t>(state.range(0)) + 10, 4});
    e.scrollToLine(static_cast<std::uint64_t>(state.range(0)), 0, 0.0f);
    for (int i = 0; i < 3; ++i) h.frame(draw);
    for (auto _ : state) h.frame(draw);
}
BENCHMARK(editorFrame)->Arg(0)->Arg(50000)->Arg(99900)->Unit(benchmark::kMicrosecond);

} // namespace
