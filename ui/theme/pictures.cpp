/*
 * Turns PNG bytes into pixels inside the font atlas, so a picture is drawn from the same texture
 * as text. drawPicture asks loadPicture for a slot on every call, and loadPicture decodes on the
 * first request for an address and answers from the per-context map after that. Without a UI
 * context the slot is the default one, nothing is cached and nothing is drawn.
 */
#include "ui/theme/pictures.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include <imgui_internal.h>
#include <stb_image.h>

#include "ui/core/context.h"

namespace lumo::ui {

namespace {

void reportUndecoded(const char* reason) { std::fprintf(stderr, "lumo-ui: a PNG did not decode: %s\n", reason); }

void reportNoRoom(int w, int h) { std::fprintf(stderr, "lumo-ui: no room in the atlas for a %d x %d PNG\n", w, h); }

} // namespace

PictureSlot loadPicture(std::span<const unsigned char> png) {
    UiContext* ui = context();
    if (ui == nullptr) return {};
    Pictures& pictures = ui->state<Pictures>(kPicturesId);
    const auto found = pictures.slots.find(png.data());
    if (found != pictures.slots.end()) return found->second;
    // The entry exists before any check runs, so each failure below leaves a cached slot with rect
    // -1 and is not retried. The reference stays valid because unordered_map does not move its
    // elements.
    PictureSlot& slot = pictures.slots[png.data()];

    if (png.empty()) {
        reportUndecoded("no bytes");
        return slot;
    }
    if (png.size() > static_cast<std::size_t>(INT_MAX)) {
        reportUndecoded("too many bytes");
        return slot;
    }
    const int length = static_cast<int>(png.size());
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // The size is read from the header first, so a picture that cannot fit the
    // atlas is never decoded (a small file may claim a huge image).
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(png.data(), length, &w, &h, &channels)) {
        reportUndecoded(stbi_failure_reason());
        return slot;
    }
    if (w > atlas.TexMaxWidth || h > atlas.TexMaxHeight || w > 0xFFFF || h > 0xFFFF) {
        reportNoRoom(w, h);
        return slot;
    }
    // Four channels are forced whatever the file holds, which is what makes a row w * 4 bytes
    // below.
    unsigned char* pixels = stbi_load_from_memory(png.data(), length, &w, &h, &channels, 4);
    if (pixels == nullptr) {
        reportUndecoded(stbi_failure_reason());
        return slot;
    }
    const ImFontAtlasRectId id = atlas.AddCustomRect(w, h);
    ImFontAtlasRect r;
    if (id == ImFontAtlasRectId_Invalid || !atlas.GetCustomRect(id, &r) ||
        atlas.TexData->Format != ImTextureFormat_RGBA32) {
        reportNoRoom(w, h);
        stbi_image_free(pixels);
        return slot;
    }
    // Taken after AddCustomRect, which may have replaced the atlas texture with a larger one.
    ImTextureData& tex = *atlas.TexData;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::memcpy(tex.GetPixelsAt(r.x, r.y + y), pixels + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    stbi_image_free(pixels);
    // The texture may already be on the GPU, so the changed block has to be queued for upload.
    ImFontAtlasTextureBlockQueueUpload(&atlas, &tex, r.x, r.y, r.w, r.h);
    slot = {id, w, h};
    return slot;
}

void drawPicture(ImDrawList* list, const Rect& r, std::span<const unsigned char> png) {
    const PictureSlot slot = loadPicture(png);
    ImFontAtlasRect uv;
    if (slot.rect < 0 || !r.hasArea() || slot.width <= 0 || slot.height <= 0 ||
        !ImGui::GetIO().Fonts->GetCustomRect(slot.rect, &uv))
        return;
    // The smaller ratio keeps the whole picture inside r: 64 x 32 in 100 x 100 gives min(3.125,
    // 1.5625), so it is drawn 100 x 50 and starts 25 below the top.
    const float f = std::min(r.height / static_cast<float>(slot.height), r.width / static_cast<float>(slot.width));
    const ImVec2 size(static_cast<float>(slot.width) * f, static_cast<float>(slot.height) * f);
    const ImVec2 p(r.x + (r.width - size.x) / 2.0f, r.y + (r.height - size.y) / 2.0f);
    list->AddImage(ImGui::GetIO().Fonts->TexRef, p, ImVec2(p.x + size.x, p.y + size.y), uv.uv0, uv.uv1,
                   IM_COL32_WHITE);
}

} // namespace lumo::ui
