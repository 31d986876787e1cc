// Costs of the toolkit's per-context and per-frame foundations.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "ui/core/context.h"
#include "ui/paint/dashes.h"
#include "ui/text/text.h"
#include "ui/theme/painters.h"

namespace {

using namespace lumo::ui;

// A context that draws frames without a window: texture requests are marked
// handled after each frame, as a renderer would.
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
        body(ImGui::GetWindowDrawList());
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

void BM_ContextCreation(benchmark::State& state) {
    for (auto _ : state) {
        UiContext ui;
        benchmark::DoNotOptimize(ui.imgui);
    }
}
BENCHMARK(BM_ContextCreation)->Unit(benchmark::kMillisecond);

void BM_BackgroundFrame(benchmark::State& state) {
    Headless h;
    const float displayScale = static_cast<float>(state.range(0)) / 4.0f;
    h.ui->setDisplayScale(displayScale);
    for (auto _ : state) h.frame([](ImDrawList* list) { drawBackground(list, Rect{0, 0, 1200, 860}); });
    state.SetLabel("display scale " + std::to_string(displayScale));
}
BENCHMARK(BM_BackgroundFrame)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

// A page's worth of labels, each fitted into a cell too narrow for it.
void BM_FittedLabels(benchmark::State& state) {
    Headless h;
    const std::string text = "Filter envelope amount to cutoff";
    for (auto _ : state) {
        h.frame([&](ImDrawList* list) {
            for (int i = 0; i < 200; ++i)
                drawLabel(list, Rect{static_cast<float>(i % 10) * 110.0f, static_cast<float>(i / 10) * 40.0f, 90, 20},
                          text, static_cast<TextKind>(i % 4), 0xFFF0EED8, 1);
        });
    }
}
BENCHMARK(BM_FittedLabels)->Unit(benchmark::kMicrosecond);

void BM_DashedHugeLine(benchmark::State& state) {
    Headless h;
    const ImVec2 points[] = {{-3e38f, 100}, {3e38f, 100}, {600, -3e38f}, {600, 3e38f}};
    for (auto _ : state)
        h.frame([&](ImDrawList* list) { dashedPolyline(list, points, 0xFF8DC63F, 1.0f, 4.0f, 3.0f); });
}
BENCHMARK(BM_DashedHugeLine)->Unit(benchmark::kMicrosecond);

} // namespace
