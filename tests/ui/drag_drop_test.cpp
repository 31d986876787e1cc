/*
 * Simulates mouse drags of one chip over two targets and checks what is hovered, dropped and
 * drawn. DragRig submits the chip and both targets in each frame, so a test sets the types and
 * value first, then calls dragTo and release and reads the rig's fields. The latest results are
 * replaced each frame, while the list of dropped values grows for the life of the rig. The payload
 * record and the mapping of type names are tested without any frame.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/widgets/drag_drop.h"
#include "ui_fixture.h"

namespace lumo::ui::drag_drop_test {
namespace {

using test::UiHarness;

// A chip at (20, 20, 60, 20) and two targets: one for modulation sources at
// (200, 20, 80, 40), one for drivers at (200, 100, 80, 40).
struct DragRig {
    UiHarness h;
    DragChip chip{"orvanta.modsource", 7, "LFO 1", 0xFF40A0FF};
    std::string modType = "orvanta.modsource";
    std::string driverType = "orvanta.driver";
    bool sourcing = false;
    DropResult mod, driver;
    std::vector<std::uint64_t> dropped; // every drop, either target

    void frame() {
        h.frame([&](ImDrawList*) {
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            // dragSource gets only the chip, no id or rectangle, so it has to follow the button it
            // makes draggable.
            ImGui::InvisibleButton("chip", ImVec2(60, 20));
            sourcing = dragSource(chip);
            mod = dropTarget("mod", {200, 20, 80, 40}, modType);
            driver = dropTarget("driver", {200, 100, 80, 40}, driverType);
            // mod and driver are overwritten each frame; without this copy the second frame of
            // release would lose the drop.
            if (mod.dropped) dropped.push_back(mod.value);
            if (driver.dropped) dropped.push_back(driver.value);
        });
    }
    // Press on the chip and drag it to a point, a frame per step.
    void dragTo(ImVec2 p) {
        h.mouseMove(ImVec2(40, 30));
        frame();
        h.mouseDown();
        frame();
        // 20 px right and 10 px down from the press exceeds ImGui's default drag threshold of 6
        // px, so dragging starts before the pointer jumps to p.
        h.mouseMove(ImVec2(60, 40));
        frame();
        h.mouseMove(p);
        frame();
    }
    void release() {
        h.mouseUp();
        frame();
        frame();
    }
};

TEST(UiDragDrop, PayloadRecordAndTypeText) {
    DragChip chip{"x", 0x0123456789ABCDEFull, std::string(70, 'a'), 0xFF112233u};
    const DragPayload p = makePayload(chip);
    // The record must be at least 80 bytes for this copy: value at 0, colour at 8, text from 12.
    // The 70-character label is cut to 63, so bytes 75 to 79 hold its terminator and zeroed
    // padding.
    unsigned char bytes[80];
    std::memcpy(bytes, &p, sizeof bytes);
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, 8);
    std::uint32_t colour = 0;
    std::memcpy(&colour, bytes + 8, 4);
    EXPECT_EQ(value, 0x0123456789ABCDEFull);
    EXPECT_EQ(colour, 0xFF112233u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 12)), std::string(63, 'a'));
    for (int i = 12 + 63; i < 80; ++i)
        EXPECT_EQ(bytes[i], 0) << "byte " << i;

    // ImGui reserves type names that begin with an underscore and holds at most 32 characters. A
    // leading underscore therefore becomes a dash, and longer names are cut to 31: the dash plus
    // 30 of the 40 q's.
    const struct {
        std::string in, out;
    } types[] = {
        {"orvanta.driver", "orvanta.driver"}, {"_x", "-x"},          {"", ""},
        {"a_b", "a_b"},                       {std::string(40, 'z'), std::string(31, 'z')},
        {"_" + std::string(40, 'q'), "-" + std::string(30, 'q')},
    };
    for (const auto& t : types)
        EXPECT_EQ(payloadType(t.in), t.out) << t.in;
}

TEST(UiDragDrop, ChipDroppedOnTheMatchingTargetOnly) {
    DragRig r;
    r.chip.value = 0; // zero travels like any value
    r.dragTo(ImVec2(240, 40));
    EXPECT_TRUE(r.sourcing);
    EXPECT_TRUE(r.mod.hovered);
    EXPECT_FALSE(r.mod.dropped);
    EXPECT_FALSE(r.driver.hovered);
    // Over the modulation target: filled highlight; the driver target draws nothing.
    bool lit = false;
    for (const auto& v : r.h.lastList().VtxBuffer)
        if (test::argb(v.col) == 0x1F8DC63Fu) lit = true;
    EXPECT_TRUE(lit);
    r.release();
    ASSERT_EQ(r.dropped.size(), 1u);
    EXPECT_EQ(r.dropped[0], 0u);
    EXPECT_FALSE(r.sourcing);
}

TEST(UiDragDrop, DropsOnlyWhereTypesAgree) {
    const struct {
        const char* chipType;
        ImVec2 releaseAt;
        int expectedDrops;
    } cases[] = {
        {"orvanta.modsource", ImVec2(240, 40), 1},  // over the matching target
        {"orvanta.modsource", ImVec2(240, 120), 0}, // over the driver target
        {"orvanta.modsource", ImVec2(500, 500), 0}, // outside every target
        {"orvanta.driver", ImVec2(240, 120), 1},
        {"orvanta.driver", ImVec2(240, 40), 0},
    };
    for (const auto& c : cases) {
        // A new rig for each case keeps drops and mouse state from carrying over.
        DragRig r;
        r.chip.type = c.chipType;
        r.chip.value = 42;
        r.dragTo(c.releaseAt);
        r.release();
        EXPECT_EQ(static_cast<int>(r.dropped.size()), c.expectedDrops) << c.chipType << " at " << c.releaseAt.y;
        for (auto v : r.dropped) EXPECT_EQ(v, 42u);
    }
}

TEST(UiDragDrop, ReservedTypeIsStoredAndMatchedAlike) {
    DragRig r;
    // Both sides use the raw name. They still match only because the target's type is translated
    // in the same way as the chip's.
    r.chip.type = "_x";
    r.modType = "_x";
    r.dragTo(ImVec2(240, 40));
    ASSERT_NE(ImGui::GetDragDropPayload(), nullptr);
    EXPECT_TRUE(ImGui::GetDragDropPayload()->IsDataType("-x"));
    EXPECT_TRUE(r.mod.hovered);
    r.release();
    EXPECT_EQ(r.dropped.size(), 1u);
}

TEST(UiDragDrop, DimOutlineOnCompatibleTargetsWhileDragging) {
    DragRig r;
    r.frame();
    // No drag: targets draw nothing.
    EXPECT_EQ(r.h.lastList().VtxBuffer.Size, 0);
    r.dragTo(ImVec2(500, 500));
    // Away from both: the modulation target outlined dimly, no fills.
    bool dim = false, bright = false;
    // The three colours tell the states apart: one for the dim outline, two that may appear only
    // when a target is hovered.
    for (const auto& v : r.h.lastList().VtxBuffer) {
        if (test::argb(v.col) == 0xFF5A8A1Au) dim = true;
        if (test::argb(v.col) == 0xFF8DC63Fu || test::argb(v.col) == 0x1F8DC63Fu) bright = true;
    }
    EXPECT_TRUE(dim);
    EXPECT_FALSE(bright);
    r.release();
}

} // namespace
} // namespace lumo::ui::drag_drop_test
