#pragma once
// A context that draws frames without a window, for benchmarks: each frame is
// one borderless window over the whole display, and texture requests are
// marked handled after each frame, as a renderer would.
#include <memory>

#include <imgui.h>

#include "ui/core/context.h"

namespace lumo::ui::bench {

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

} // namespace lumo::ui::bench
