#include "editor/simple/drivers_ui.h"

#include "ui/widgets/buttons.h"
#include "ui/widgets/drag_drop.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

namespace {
namespace drivers_ui_test {

namespace {

using namespace lumo::editor;
using lumo::ui::test::UiHarness;

// The tray at (20, 20), 600 x 24; a driver target at (200, 200, 100, 60) and a
// modulation-source target at (400, 200, 100, 60); a source chip at (20, 400).
struct DriverRig {
    UiHarness h;
    std::vector<DriverDrop> drops;
    std::vector<std::uint64_t> sourceDrops;
    float firstChipWidth = 0.0f;

    void frame() {
        h.frame([&](ImDrawList*) {
            lumo::ui::ButtonOptions compact;
            compact.compact = true;
            firstChipWidth = lumo::ui::buttonSize("wobble", compact).x;
            driverChips("drivers", {20, 20, 600, 24});
            ImGui::SetCursorScreenPos(ImVec2(20, 400));
            ImGui::InvisibleButton("sourceChip", ImVec2(60, 20));
            lumo::ui::dragSource({"orvanta.modsource", 3, "LFO 4", 0xFF4A9EFF});
            const DriverDrop d = acceptDriverDrop("driverTarget", {200, 200, 100, 60});
            if (d.dropped) drops.push_back(d);
            const auto s = lumo::ui::dropTarget("sourceTarget", {400, 200, 100, 60}, "orvanta.modsource");
            if (s.dropped) sourceDrops.push_back(s.value);
        });
    }
    void drag(ImVec2 from, ImVec2 to) {
        h.mouseMove(from);
        frame();
        h.mouseDown();
        frame();
        h.mouseMove(ImVec2(from.x + 20, from.y + 15));
        frame();
        h.mouseMove(to);
        frame();
        h.mouseUp();
        frame();
        frame();
    }
};

TEST(DriverTray, ADraggedChipDeliversItsKindToADriverTargetOnly) {
    DriverRig rig;
    rig.frame();
    // The chips start after the 120-unit caption, 4 units apart.
    const float secondChip = 20 + 120 + rig.firstChipWidth + 4 + 10;
    rig.drag({secondChip, 32}, {250, 230});
    ASSERT_EQ(rig.drops.size(), 1u);
    EXPECT_TRUE(rig.drops[0].dropped);
    EXPECT_EQ(rig.drops[0].kind, 1u); // velocity

    // A driver over the source target, a source over the driver target, and a
    // driver released where nothing accepts it: no drop anywhere.
    rig.drag({20 + 120 + 10, 32}, {450, 230});
    rig.drag({40, 410}, {250, 230});
    rig.drag({20 + 120 + 10, 32}, {700, 700});
    EXPECT_EQ(rig.drops.size(), 1u);
    EXPECT_TRUE(rig.sourceDrops.empty());
    // The source chip still reaches its own kind of target.
    rig.drag({40, 410}, {450, 230});
    EXPECT_EQ(rig.sourceDrops, std::vector<std::uint64_t>{3});
}

TEST(AmountFader, ClicksSetTheValueWithinZeroToOne) {
    UiHarness h;
    float value = 0.5f;
    bool changed = false;
    const std::vector<std::string>& words = laneAmountWords();
    auto frame = [&] {
        h.frame([&](ImDrawList*) {
            changed = amountFader("amount", {20, 200, 400, 60}, "Amount", value, &words, "How much") || changed;
        });
    };
    frame();
    for (const auto& [x, want] : {std::pair{418.0f, 1.0f}, std::pair{22.0f, 0.0f}}) {
        changed = false;
        h.mouseMove(ImVec2(x, 230));
        frame();
        h.mouseDown();
        frame();
        h.mouseUp();
        frame();
        EXPECT_TRUE(changed) << x;
        EXPECT_EQ(value, want) << x;
        h.idle(0.5f); // no double click
    }
    // No words: the fader still edits the value.
    float bare = 0.25f;
    h.mouseMove(ImVec2(418, 230));
    auto bareFrame = [&] { h.frame([&](ImDrawList*) { amountFader("bare", {20, 200, 400, 60}, "", bare, nullptr, nullptr); }); };
    bareFrame();
    h.mouseDown();
    bareFrame();
    h.mouseUp();
    bareFrame();
    EXPECT_EQ(bare, 1.0f);
}

} // namespace

} // namespace drivers_ui_test
} // namespace
