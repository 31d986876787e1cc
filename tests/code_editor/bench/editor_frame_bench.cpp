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

namespace {

using namespace lumo::ui;

std::string bigScript() {
    std::string s;
    for (int i = 0; i < 100000; ++i)
        s += (i % 3 == 0) ? "on key  # handler " + std::to_string(i) + "\n"
                          : "  play(pitch + " + std::to_string(i % 12) + ", velocity * 0.5, \"x\")\n";
    return s;
}

struct Headless {
    std::unique_ptr<UiContext> ui = std::make_unique<UiContext>();

    Headless() {
        ContextGuard guard(*ui);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1200, 860);
        io.DeltaTime = 1.0f / 60.0f;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures | ImGuiBackendFlags_RendererHasVtxOffset;
    }

    template <class F> void frame(F&& body) {
        ContextGuard guard(*ui);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 860));
        ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        body();
        ImGui::End();
        ImGui::Render();
        for (ImTextureData* tex : ImGui::GetPlatformIO().Textures) {
            if (tex->Status == ImTextureStatus_WantCreate || tex->Status == ImTextureStatus_WantUpdates) {
                tex->SetTexID(static_cast<ImTextureID>(tex->UniqueID + 1));
                tex->SetStatus(ImTextureStatus_OK);
            } else if (tex->Status == ImTextureStatus_WantDestroy) {
                tex->SetTexID(ImTextureID_Invalid);
                tex->SetStatus(ImTextureStatus_Destroyed);
            }
        }
    }
};

// state.range(0): the line at the top of the view.
void editorFrame(benchmark::State& state) {
    Headless h;
    TextEditor e;
    e.setLanguage(&TextEditor::Language::lua());
    e.setText(bigScript());
    e.requestFocus();
    auto draw = [&] {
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
