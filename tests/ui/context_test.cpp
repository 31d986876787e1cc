/*
 * Builds UI contexts and checks their fonts, scaling, style and failure reports, then runs root
 * passes with a recording view to see which rectangle and scale it is given. ImGui keeps one
 * current context for the whole program, so guards make a test's context current and the previous
 * one is restored afterwards. The effective scale is the display scale times the factors on a
 * stack that starts empty in a root pass. Broken copies of the embedded resources show that a
 * failed build yields null and one message.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/core/context.h"
#include "ui/core/view.h"
#include "ui/theme/embedded.h"
#include "ui/theme/fonts.h"
#include "ui_fixture.h"

namespace lumo::ui::context_test {
namespace {

using test::UiHarness;

TEST(UiContext, LoadsTheFiveFontsInOrderWithTheirNames) {
    UiHarness h;
    ContextGuard guard(h.ui());
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ASSERT_EQ(atlas.Fonts.Size, 5);
    const char* names[] = {"Inter Regular", "Inter Medium", "Inter Bold", "JetBrains Mono", "JetBrains Mono Bold"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Compares the pointers themselves: the context's array must follow the atlas order,
        // because font() picks by index.
        EXPECT_EQ(h.ui().fonts[i], atlas.Fonts[i]);
        ASSERT_EQ(h.ui().fonts[i]->Sources.Size, 1);
        EXPECT_STREQ(h.ui().fonts[i]->Sources[0]->Name, names[i]);
        EXPECT_EQ(h.ui().fonts[i]->Sources[0]->SizePixels, 12.0f);
    }
    // Index 1 to 4 give that font, anything else font 0.
    const struct {
        std::uint32_t index;
        int font;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 0}, {0xFFFFFFFF, 0}};
    for (const auto& c : cases) EXPECT_EQ(font(c.index), h.ui().fonts[c.font]) << c.index;
}

TEST(UiContext, ConstructionKeepsTheCallersContextCurrent) {
    ImGuiContext* before = ImGui::GetCurrentContext();
    {
        // Building a context makes it current only if none was; otherwise the caller's stays.
        UiContext first;
        // With no context current before, the new one stays current.
        if (before == nullptr) {
            EXPECT_EQ(ImGui::GetCurrentContext(), first.imgui);
        }
        ContextGuard guard(first);
        // The first context is current here, so building the second must leave it so.
        UiContext second;
        EXPECT_EQ(ImGui::GetCurrentContext(), first.imgui);
        EXPECT_EQ(context(), &first);
        {
            // Guards nest: the inner one switches to the second context, and its end brings the
            // first back.
            ContextGuard inner(second);
            EXPECT_EQ(context(), &second);
            // With null names ImGui reads and writes no settings file and no log file.
            EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
            EXPECT_EQ(ImGui::GetIO().LogFilename, nullptr);
        }
        EXPECT_EQ(context(), &first);
    }
    // The contexts above are destroyed by now; later tests find the one that was current before.
    ImGui::SetCurrentContext(before);
}

TEST(UiScale, StackMultipliesTheDisplayScale) {
    UiHarness h(ImVec2(400, 300), 2.0f);
    ContextGuard guard(h.ui());
    EXPECT_EQ(scale(), 2.0f);
    // 2 * 0.5 = 1, then 1 * 1.5 = 1.5: factors multiply with what is already there and do not
    // replace it.
    pushScale(h.ui(), 0.5f);
    pushScale(h.ui(), 1.5f);
    EXPECT_EQ(scale(), 1.5f);
    popScale(h.ui());
    popScale(h.ui());
    EXPECT_EQ(scale(), 2.0f);
    // A pop too many does nothing; a factor that is not usable counts as 1.
    popScale(h.ui());
    EXPECT_EQ(scale(), 2.0f);
    // Each unusable factor is still pushed, as 1, so that the matching pop has something to remove
    // and pushes and pops stay paired.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f, -2.0f}) {
        pushScale(h.ui(), bad);
        EXPECT_EQ(scale(), 2.0f) << bad;
        popScale(h.ui());
    }
}

TEST(UiScale, DisplayScaleRefusesUnusableValuesAndClampsTheRest) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float given;
        float stored; // 0: refused
        // Negative infinity gives the "finite" message and not the "positive" one, so finiteness
        // is checked first.
        const char* message;
    } cases[] = {
        {1.5f, 1.5f, nullptr},
        {0.25f, 0.25f, nullptr},
        {8.0f, 8.0f, nullptr},
        {0.01f, 0.25f, nullptr},
        {1e-30f, 0.25f, nullptr},
        {100.0f, 8.0f, nullptr},
        {0.0f, 0.0f, "lumo-ui: display scale must be positive"},
        {-1.0f, 0.0f, "lumo-ui: display scale must be positive"},
        {nan, 0.0f, "lumo-ui: display scale must be finite"},
        {inf, 0.0f, "lumo-ui: display scale must be finite"},
        {-inf, 0.0f, "lumo-ui: display scale must be finite"},
    };
    UiContext ui;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // Starts each case from 1, so a refused value can be seen to have left the scale alone.
        ui.setDisplayScale(1.0f);
        if (c.message != nullptr) {
            try {
                ui.setDisplayScale(c.given);
                // Reached only if nothing was thrown.
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
            // A refusal must not store anything before it throws.
            EXPECT_EQ(ui.displayScale, 1.0f);
            EXPECT_FALSE(usableDisplayScale(c.given).has_value());
        } else {
            ui.setDisplayScale(c.given);
            EXPECT_EQ(ui.displayScale, c.stored);
            // The free function reports by an empty optional what the setter reports by throwing,
            // and clamps to the same range, 0.25 to 8.
            EXPECT_EQ(usableDisplayScale(c.given), c.stored);
        }
    }
}

TEST(UiScale, StyleIsRebuiltFromDefaultsWithoutCompounding) {
    UiContext ui;
    ui.setDisplayScale(2.0f);
    // The repeat is the point: scaling the style in place would give a rounding of 4 * 2 * 2 = 16,
    // while starting from the defaults gives 8 again.
    ui.setDisplayScale(2.0f);
    ContextGuard guard(ui);
    // Refers to the style inside the context, so the checks after the next change read the new
    // values through it.
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_EQ(style.FrameRounding, 8.0f);
    EXPECT_EQ(style.WindowPadding.x, 16.0f);
    EXPECT_EQ(style.WindowPadding.y, 12.0f);
    EXPECT_EQ(style.ScrollbarSize, 20.0f);
    EXPECT_EQ(style.FontScaleDpi, 2.0f);
    // The base size stays at 12 and FontScaleDpi carries the scale; scaling both would enlarge
    // text twice.
    EXPECT_EQ(style.FontSizeBase, 12.0f);
    ui.setDisplayScale(1.0f);
    EXPECT_EQ(style.FrameRounding, 4.0f);
    EXPECT_EQ(style.FramePadding.x, 6.0f);
    EXPECT_EQ(style.FontScaleDpi, 1.0f);
}

// Copies of the embedded data that tests may break.
struct BrokenResources {
    // Belongs to the test's own object, so the bytes exist for as long as contexts are built from
    // them.
    std::vector<unsigned char> garbage = std::vector<unsigned char>(4096, 0x5A);
    UiResources resources = UiResources::embedded();
};

TEST(UiContextAttach, ConstructionFailuresAreReportedAndNeverThrown) {
    BrokenResources b;
    const std::vector<unsigned char> skin(embedded::skinPng, embedded::skinPng + embedded::skinPngSize);
    // Begins as a proper PNG and then stops, so the decoder has to notice the missing data rather
    // than a bad signature.
    const std::vector<unsigned char> cutSkin(skin.begin(), skin.begin() + 200);
    const struct {
        const char* what;
        // Gets a fresh copy of the resources for each case, so one fault is tested at a time.
        std::function<void(UiResources&)> breakIt;
        const char* message;
    } cases[] = {
        {"font 0 garbage", [&](UiResources& r) { r.fonts[0] = b.garbage; }, "lumo-ui: embedded font failed to load: Inter Regular\n"},
        {"font 2 empty", [&](UiResources& r) { r.fonts[2] = {}; }, "lumo-ui: embedded font failed to load: Inter Bold\n"},
        {"font 4 garbage", [&](UiResources& r) { r.fonts[4] = b.garbage; },
         "lumo-ui: embedded font failed to load: JetBrains Mono Bold\n"},
        {"skin garbage", [&](UiResources& r) { r.skinPng = b.garbage; }, "lumo-ui: embedded lumo-skin.png failed to decode\n"},
        {"skin cut short", [&](UiResources& r) { r.skinPng = cutSkin; }, "lumo-ui: embedded lumo-skin.png failed to decode\n"},
        {"skin empty", [&](UiResources& r) { r.skinPng = {}; }, "lumo-ui: embedded lumo-skin.png failed to decode\n"},
        {"atlas too small", [&](UiResources& r) { r.atlasLimit = 64; },
         "lumo-ui: no room in the font atlas for the theme images\n"},
    };
    ImGuiContext* before = ImGui::GetCurrentContext();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UiResources r = UiResources::embedded();
        c.breakIt(r);
        testing::internal::CaptureStderr();
        std::unique_ptr<UiContext> ui = createUiContext(r);
        // Ends the capture before the checks, so their own output is not swallowed.
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ui, nullptr);
        EXPECT_EQ(err, c.message);
        // A failed build must not leave its half-made context, or none, as the current one.
        EXPECT_EQ(ImGui::GetCurrentContext(), before);
        // The constructor itself throws the same message.
        EXPECT_THROW(UiContext{r}, std::runtime_error);
    }
    // The counterpart with intact resources: it succeeds and prints nothing.
    testing::internal::CaptureStderr();
    std::unique_ptr<UiContext> ui = createUiContext();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(ui, nullptr);
    EXPECT_NE(ui->skinRect, -1);
    EXPECT_NE(ui->spriteRect, -1);
    ImGui::SetCurrentContext(before);
}

class RecordingView : public View {
public:
    void draw(const FrameInfo& frame) override {
        ++calls;
        // Copies the rectangle and the scale during the call, as both describe the pass that is
        // running.
        content = frame.content;
        scaleInside = scale();
    }
    int calls = 0;
    Rect content;
    float scaleInside = 0.0f;
};

// The margin is 20 a side and a frame adds 5 more: 1200 - 2 * 20 = 1160, or 1200 - 2 * 25 = 1150.
// At scale 2 the margin doubles to 40 and leaves 1120.
TEST(UiRoot, ContentRectangleFollowsTheMarginAndFrame) {
    const struct {
        bool framed;
        float displayScale;
        Rect content;
    } cases[] = {
        {false, 1.0f, {20, 20, 1160, 820}},
        {true, 1.0f, {25, 25, 1150, 810}},
        {false, 2.0f, {40, 40, 1120, 780}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.framed);
        UiHarness h(ImVec2(1200, 860), c.displayScale);
        RecordingView view;
        h.rootFrame(view, c.framed);
        // One root frame draws the view once; a second draw would also run its widgets twice.
        EXPECT_EQ(view.calls, 1);
        EXPECT_EQ(view.content.x, c.content.x);
        EXPECT_EQ(view.content.y, c.content.y);
        EXPECT_EQ(view.content.width, c.content.width);
        EXPECT_EQ(view.content.height, c.content.height);
    }
    // A view smaller than its margins gets an empty content rectangle.
    UiHarness tiny(ImVec2(30, 10));
    RecordingView view;
    tiny.rootFrame(view);
    EXPECT_EQ(view.content.width, 0.0f);
    EXPECT_EQ(view.content.height, 0.0f);
}

TEST(UiRoot, ScaleStackStartsEmptyInEveryRootPass) {
    UiHarness h;
    RecordingView view;
    // A layout that pushed without popping (an early return, say) leaves factors behind.
    h.ui().scaleStack = {0.5f, 0.5f};
    h.rootFrame(view);
    EXPECT_EQ(view.scaleInside, 1.0f);
    EXPECT_TRUE(h.ui().scaleStack.empty());
}

} // namespace
} // namespace lumo::ui::context_test
