#pragma once
// What a picture must show, checked twice: the frame drew each word as text
// (glyph quads read back from the frame's draw lists, in any text kind), and
// the pixels under the word's glyphs in the captured picture carry ink, that
// is pixels well apart from the place's own background. A page that draws
// nothing, draws the wrong thing, or reaches the picture blank or garbled
// fails, however bright the rest of it is.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <imgui.h>

#include "ui/core/context.h"
#include "ui/text/text.h"
#include "../ui_fixture.h"

namespace lumo::ui::test {

struct DrawnWord {
    std::string word;
    bool drawn = false;
    int glyphs = 0;
    ImVec2 min{0, 0}, max{0, 0}; // logical px; the picture's pixels at scale 1
};

// A word as a kind draws it: glyphs carry no blanks, and some kinds upper-case.
inline std::string wordAsDrawn(TextKind kind, const std::string& word) {
    std::string out;
    const bool upper = textStyle(kind).upperCase;
    for (char c : word)
        if (c != ' ') out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    return out;
}

// Where the last frame of the context drew each word first: read right after
// the frame, before the next one starts.
inline std::vector<DrawnWord> findDrawnWords(UiContext& ui, const std::vector<std::string>& words) {
    std::vector<DrawnWord> out;
    for (const std::string& w : words) out.push_back({w});
    ContextGuard guard(ui);
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return out;
    constexpr TextKind kKinds = 9;
    for (TextKind kind = 0; kind < kKinds; ++kind) {
        const TextStyle style = textStyle(kind);
        for (const ImDrawList* list : data->CmdLists) {
            const std::vector<UiHarness::Glyph> glyphs = UiHarness::glyphs(*list, ui.fonts[style.fontIndex], style.size);
            const std::string text = UiHarness::text(glyphs);
            for (DrawnWord& d : out) {
                if (d.drawn) continue;
                const std::string drawn = wordAsDrawn(kind, d.word);
                const std::size_t at = drawn.empty() ? std::string::npos : text.find(drawn);
                if (at == std::string::npos) continue;
                d.drawn = true;
                d.glyphs = static_cast<int>(drawn.size());
                d.min = glyphs[at].quad.min;
                d.max = glyphs[at].quad.max;
                for (std::size_t i = at; i < at + drawn.size(); ++i) {
                    d.min = ImVec2(std::min(d.min.x, glyphs[i].quad.min.x), std::min(d.min.y, glyphs[i].quad.min.y));
                    d.max = ImVec2(std::max(d.max.x, glyphs[i].quad.max.x), std::max(d.max.y, glyphs[i].quad.max.y));
                }
            }
        }
    }
    return out;
}

// Whether every word was drawn and shows in the picture (`channels` bytes a
// pixel, red first): under its glyphs, at least three pixels a glyph differ
// from the place's median colour by more than 24 levels in some channel
// (faint hints reach about 35 above their panel, green text on a green button
// differs most in red and blue; the skin's grain stays within a few).
// Prints each word's finding; `what` names the picture in the messages.
inline bool wordsShow(const std::vector<DrawnWord>& words, const std::uint8_t* pixels, int width, int height,
                      int channels, const char* what) {
    bool ok = true;
    for (const DrawnWord& d : words) {
        if (!d.drawn) {
            std::fprintf(stderr, "%s: \"%s\" was not drawn\n", what, d.word.c_str());
            ok = false;
            continue;
        }
        const int x0 = std::max(0, static_cast<int>(std::floor(d.min.x)));
        const int y0 = std::max(0, static_cast<int>(std::floor(d.min.y)));
        const int x1 = std::min(width, static_cast<int>(std::ceil(d.max.x)));
        const int y1 = std::min(height, static_cast<int>(std::ceil(d.max.y)));
        std::vector<int> channel[3];
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint8_t* p = pixels + (static_cast<std::size_t>(y) * width + x) * channels;
                for (int c = 0; c < 3; ++c) channel[c].push_back(p[c]);
            }
        int ink = 0;
        if (!channel[0].empty()) {
            int background[3];
            for (int c = 0; c < 3; ++c) {
                std::vector<int> sorted = channel[c];
                std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
                background[c] = sorted[sorted.size() / 2];
            }
            for (std::size_t i = 0; i < channel[0].size(); ++i) {
                int apart = 0;
                for (int c = 0; c < 3; ++c) apart = std::max(apart, std::abs(channel[c][i] - background[c]));
                if (apart > 24) ++ink;
            }
        }
        const bool shows = ink >= 3 * d.glyphs;
        std::printf("%s: \"%s\" at (%d, %d)-(%d, %d), %d ink pixels\n", what, d.word.c_str(), x0, y0, x1, y1, ink);
        if (!shows) {
            std::fprintf(stderr, "%s: \"%s\" was drawn but does not show in the picture\n", what, d.word.c_str());
            ok = false;
        }
    }
    return ok;
}

} // namespace lumo::ui::test
