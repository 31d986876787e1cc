// The simple mode through the editor: a real store, live engine and preset
// session behind the view, driven with the mouse.
#include "editor/simple/simple_view.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "editor/simple/drivers_ui.h"
#include "editor/simple/simple_motion_page.h"
#include "page_input.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/buttons.h"
#include "editor_rig.h"
#include "engine/param_table.h"
#include "presets/assets/factory_audio.h"
#include "presets/startup/startup_presets.h"
#include "tests/support/gesture_runs.h"

namespace {
namespace simple_view_test {

namespace {

using editortest::EditorRig;
using lumo::editor::kSimpleMode;
using lumo::ui::Rect;
namespace inst = lumo::instrument;


struct SimpleRig : EditorRig {
    SimpleRig() {
        view->context().mode = kSimpleMode;
        view->context().areas = &areas;
        frame();
    }
    lumo::editor::SimpleView& simple() { return view->simple(); }
    inst::SimpleSound& sound() { return simple().sound(); }
    Rect area(const std::string& name) {
        auto it = areas.find(name);
        EXPECT_NE(it, areas.end()) << name;
        return it == areas.end() ? Rect{} : it->second;
    }
    bool marked(const std::string& name) const { return areas.count(name) != 0; }
    void clickAt(ImVec2 p) {
        editortest::pressRelease(*this, p);
        ui.idle(0.5f); // never a double click
        frame();
    }
    void click(const std::string& name, float fx = 0.5f, float fy = 0.5f) {
        const Rect r = area(name);
        clickAt(ImVec2(r.x + r.width * fx, r.y + r.height * fy));
    }
    // Drags driver `kind` from a tray onto the middle of an area.
    void dragDriver(const std::string& tray, std::uint32_t kind, const std::string& target) {
        const Rect t = area(tray);
        // The chips follow a 120-unit caption, 4 units apart.
        float x = t.x + 120.0f;
        ui.frame([&](ImDrawList*) {
            lumo::ui::ButtonOptions compact;
            compact.compact = true;
            for (std::uint32_t i = 0; i < kind; ++i) x += lumo::ui::buttonSize(lumo::editor::drivers[i].name, compact).x + 4.0f;
        });
        const ImVec2 from(x + 10.0f, t.y + t.height * 0.5f);
        const Rect to = area(target);
        editortest::pressAt(*this, from);
        ui.mouseMove(ImVec2(from.x + 20, from.y + 15));
        frame();
        ui.mouseMove(ImVec2(to.x + to.width * 0.5f, to.y + to.height * 0.5f));
        frame();
        frame();
        ui.mouseUp();
        frame();
        frame();
    }
    float param(int row) { return store.get(row); }
    // The text of one kind the last frame drew inside an area, without blanks.
    std::string textIn(const std::string& name, lumo::ui::TextKind kind) {
        const Rect r = area(name);
        const lumo::ui::TextStyle style = lumo::ui::textStyle(kind);
        std::string out;
        for (const auto& g : lumo::ui::test::UiHarness::glyphs(ui.lastList(), ui.ui().fonts[style.fontIndex], style.size)) {
            const float x = (g.quad.min.x + g.quad.max.x) / 2.0f, y = (g.quad.min.y + g.quad.max.y) / 2.0f;
            if (x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height) out += g.ch;
        }
        return out;
    }
    // Whether the last frame drew a vertex of the colour inside an area.
    bool drewColourIn(const std::string& name, std::uint32_t colour) {
        const Rect r = area(name);
        for (const ImDrawVert& v : ui.lastList().VtxBuffer)
            if (lumo::ui::test::argb(v.col) == colour && v.pos.x >= r.x && v.pos.x <= r.x + r.width &&
                v.pos.y >= r.y && v.pos.y <= r.y + r.height)
                return true;
        return false;
    }

    std::map<std::string, Rect, std::less<>> areas;
};

const inst::SimpleEffectEntry& effectEntry(std::string_view id) {
    for (const auto& e : inst::simpleEffects())
        if (id == e.id) return e;
    ADD_FAILURE() << id;
    return inst::simpleEffects().front();
}

const inst::SimpleSound::EffectPick* pickOf(const inst::SimpleSound& sound, std::string_view id) {
    for (const auto& p : sound.effects())
        if (p.name == id) return &p;
    return nullptr;
}

float characterOf(const inst::SimpleSound& sound, std::string_view name) {
    for (const auto& c : sound.character())
        if (c.name == name) return c.amount;
    return -1.0f;
}

bool hasLane(const std::vector<inst::LaneState>& lanes, std::uint32_t row, std::uint32_t driver) {
    for (const auto& l : lanes) {
        if (l.key.kind == 0 || l.key.row != row) continue;
        for (const auto& d : l.drivers)
            if (d.kind == driver) return true;
    }
    return false;
}

// A patch saved from the simple mode with the given block.
inst::PatchBundle simplePreset(const inst::SimpleMeta& meta) {
    inst::PatchBundle bundle;
    bundle.patch.name = "Saved Simple";
    bundle.patch.savedFromSimple = true;
    bundle.patch.simpleMeta = meta;
    return bundle;
}

TEST(SimpleView, TheFirstFrameTakesTheCurrentPresetsBlockEvenAtLoadCounterZero) {
    EditorRig rig;
    rig.view->context().mode = kSimpleMode;
    ASSERT_EQ(rig.session.loadCounter(), 0u);
    rig.view->simple().sound().setCharacter("tone", 0.9f); // not what the preset carries
    rig.frame();
    EXPECT_FLOAT_EQ(characterOf(rig.view->simple().sound(), "tone"), 0.5f);
    // The session's block follows the model from then on.
    ASSERT_TRUE(rig.session.simpleMeta().has_value());
    EXPECT_EQ(rig.session.simpleMeta()->metaVersion, 2u);
}

TEST(SimpleView, APresetLoadOrUndoIsTakenAtTheNextSimpleFrameButKnobEditsAreNot) {
    SimpleRig rig;
    const auto& categories = inst::timbreIndex().categories;
    ASSERT_GE(categories.size(), 2u);
    inst::SimpleMeta meta;
    meta.timbreCategory = categories.back().name;
    meta.timbreName = categories.back().timbres.front().name;
    meta.character = {{"tone", 0.25f}, {"density", 1.0f}};
    meta.effects = {{"echo", true, 0.75f, 1.0f}};

    // Loaded while the advanced view shows: taken once the simple mode is back.
    rig.view->context().mode = lumo::editor::kAdvancedMode;
    rig.session.openPreset(simplePreset(meta));
    rig.frame();
    EXPECT_TRUE(rig.sound().timbreName().empty());
    rig.view->context().mode = kSimpleMode;
    rig.frame();
    EXPECT_EQ(rig.sound().timbreName(), meta.timbreName);
    EXPECT_FLOAT_EQ(characterOf(rig.sound(), "density"), 1.0f);
    ASSERT_NE(pickOf(rig.sound(), "echo"), nullptr);
    EXPECT_TRUE(pickOf(rig.sound(), "echo")->on);
    // The category row follows the model's category.
    rig.frame();
    EXPECT_EQ(rig.simple().soundPage().categoryIndex, static_cast<std::int32_t>(categories.size() - 1));

    // An ordinary edit of the store leaves the choices alone.
    rig.store.set(inst::ParamRow::filt_cutoff, 5000.0f);
    rig.frame();
    EXPECT_EQ(rig.sound().timbreName(), meta.timbreName);

    // Undoing the preset load brings back the block before it (none).
    rig.session.undo();
    rig.frame();
    EXPECT_TRUE(rig.sound().timbreName().empty());
    EXPECT_FLOAT_EQ(characterOf(rig.sound(), "density"), 0.5f);

    // A preset from the host is taken too.
    rig.session.applyLoadedPreset(simplePreset(meta), false);
    rig.frame();
    EXPECT_EQ(rig.sound().timbreName(), meta.timbreName);
}

TEST(SimpleView, AnUnknownCategoryKeepsTheShownCategoryInRange) {
    SimpleRig rig;
    const auto count = static_cast<std::int32_t>(inst::timbreIndex().categories.size());
    ASSERT_GT(count, 0);
    for (const char* category : {"No Such Category", ""}) {
        inst::SimpleMeta meta;
        meta.timbreCategory = category;
        meta.timbreName = "Nothing";
        rig.simple().soundPage().categoryIndex = count + 5; // however it got there
        rig.session.openPreset(simplePreset(meta));
        rig.frame();
        rig.frame();
        const std::int32_t shown = rig.simple().soundPage().categoryIndex;
        EXPECT_GE(shown, 0) << category;
        EXPECT_LT(shown, count) << category;
        EXPECT_EQ(rig.sound().currentTimbre(), nullptr);
    }
    // A negative index is pulled back into range too, and the list still works.
    rig.simple().soundPage().categoryIndex = -3;
    rig.frame();
    EXPECT_EQ(rig.simple().soundPage().categoryIndex, 0);
    rig.click("simple.timbre0");
    EXPECT_EQ(rig.sound().timbreName(), inst::timbreIndex().categories[0].timbres[0].name);
}

TEST(SimpleSoundPage, ChoosingATimbreSetsTheModelTheWavetableAndTheScan) {
    SimpleRig rig;
    const auto& categories = inst::timbreIndex().categories;
    ASSERT_FALSE(categories.empty());
    ASSERT_GE(categories[0].timbres.size(), 2u);
    EXPECT_FALSE(rig.marked("simple.timbreScan")); // no timbre yet
    const inst::Timbre& timbre = categories[0].timbres[1];
    rig.click("simple.timbre1");
    EXPECT_EQ(rig.sound().timbreCategory(), categories[0].name);
    EXPECT_EQ(rig.sound().timbreName(), timbre.name);
    EXPECT_EQ(rig.session.livePatch().wavetable1, timbre.wavetable);
    ASSERT_NE(rig.synth().wavetable(0), nullptr);
    EXPECT_EQ(rig.synth().wavetable(0)->frameCount, inst::factoryWavetable(timbre.wavetable)->frameCount);
    EXPECT_TRUE(rig.marked("simple.timbreScan"));

    // The category row only changes what the list shows.
    if (categories.size() >= 2) {
        const Rect row = rig.area("simple.timbreCategory");
        const float part = row.width / static_cast<float>(categories.size());
        rig.clickAt(ImVec2(row.x + part * 1.5f, row.y + row.height * 0.5f));
        EXPECT_EQ(rig.simple().soundPage().categoryIndex, 1);
        EXPECT_EQ(rig.sound().timbreName(), timbre.name);
    }
}

TEST(SimpleSoundPage, TheScanMovesThroughATablesShapesOnlyWhenItHasSeveral) {
    SimpleRig rig;
    const auto& timbres = inst::timbreIndex().categories[0].timbres;
    bool sawSingle = false, sawMany = false;
    for (std::size_t i = 0; i < timbres.size(); ++i) {
        rig.click("simple.timbre" + std::to_string(i));
        const bool many = rig.synth().wavetable(0)->frameCount >= 2;
        (many ? sawMany : sawSingle) = true;
        rig.store.set(inst::ParamRow::osc1_wt_pos, 0.0f);
        rig.frame();
        rig.click("simple.timbreScan", 0.995f);
        // A single shape shows "One shape: nothing to move through" there instead.
        if (many)
            EXPECT_GT(rig.param(inst::ParamRow::osc1_wt_pos), 0.9f) << timbres[i].name;
        else
            EXPECT_EQ(rig.param(inst::ParamRow::osc1_wt_pos), 0.0f) << timbres[i].name;
    }
    EXPECT_TRUE(sawSingle && sawMany); // the first category has both kinds
}

TEST(SimpleSoundPage, TheSoundMapAndCharacterFadersChangeTheModelAndTheStore) {
    SimpleRig rig;
    rig.click("simple.timbre0");
    const std::vector<float> before = [&] {
        std::vector<float> v;
        for (int r = 0; r < inst::kParamCount; ++r) v.push_back(rig.param(r));
        return v;
    }();
    auto changedRows = [&] {
        int n = 0;
        for (int r = 0; r < inst::kParamCount; ++r) n += rig.param(r) != before[static_cast<std::size_t>(r)];
        return n;
    };

    rig.click("simple.character.tone", 0.995f);
    EXPECT_FLOAT_EQ(characterOf(rig.sound(), "tone"), 1.0f);
    EXPECT_GT(changedRows(), 0);

    rig.click("simple.character.density", 0.005f);
    EXPECT_FLOAT_EQ(characterOf(rig.sound(), "density"), 0.0f);

    // Top right of the pad: bright and harsh.
    rig.click("simple.soundMap", 0.9f, 0.1f);
    EXPECT_TRUE(rig.sound().soundMapActive());
    EXPECT_GT(rig.sound().brightness(), 0.7f);
    EXPECT_GT(rig.sound().harshness(), 0.7f);
    ASSERT_TRUE(rig.session.simpleMeta().has_value());
    EXPECT_FLOAT_EQ(rig.session.simpleMeta()->padX, rig.sound().brightness());
}

// The Tone row runs from glassy to murky, so its right end is dark; the Sound
// Map runs from dark to bright, so its right side is bright. Each control's
// words and its effect on the filter agree with that.
TEST(SimpleSoundPage, ToneWordsAndTheSoundMapSayWhichWayTheyMoveTheFilter) {
    const struct {
        float tone;
        float brightness; // below 0: the map not placed
        const char* word;
        float cutoff;     // Hz
    } cases[] = {
        {0.0f, -1.0f, "Glass", 16000.0f},
        {0.75f, -1.0f, "Dark", 2000.0f},
        {1.0f, -1.0f, "Murky", 800.0f},
        // The map multiplies the tone's cutoff by 2^((b - 0.5) x 4).
        {0.75f, 0.62f, "Dark", 2000.0f * std::exp2(0.48f)},
        {0.75f, 0.2f, "Dark", 2000.0f * std::exp2(-1.2f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tone) + ", map " + std::to_string(c.brightness));
        SimpleRig rig;
        rig.sound().setCharacter("tone", c.tone);
        if (c.brightness >= 0.0f) rig.sound().setSoundMap(c.brightness, 0.4f);
        rig.frame();
        rig.frame();
        EXPECT_EQ(rig.textIn("simple.character.tone", 6), c.word);
        EXPECT_NEAR(rig.param(inst::ParamRow::filt_cutoff), c.cutoff, c.cutoff * 1e-5f);
    }
    // The map's words: dark on its left, bright on its right.
    SimpleRig rig;
    const Rect pad = rig.area("simple.soundMap");
    rig.areas["left of the map"] = Rect{pad.x - 56.0f, pad.y, 56.0f, pad.height};
    rig.areas["right of the map"] = Rect{pad.x + pad.width, pad.y, 56.0f, pad.height};
    EXPECT_EQ(rig.textIn("left of the map", 1), "DARK");
    EXPECT_EQ(rig.textIn("right of the map", 1), "BRIGHT");
}

TEST(SimpleSoundPage, EffectChipsTurnOnOpenAndTurnOff) {
    SimpleRig rig;
    const auto& space = effectEntry("space");
    const auto& echo = effectEntry("echo");
    EXPECT_FALSE(rig.marked("simple.fxAmount")); // "Pick an effect ..." only

    struct Step {
        const char* chip;
        const char* open;
        bool spaceOn;
        bool echoOn;
    };
    const Step steps[] = {
        {"space", "space", true, false},  // off: on and shown
        {"space", "space", false, false}, // on and shown: off, still shown
        {"echo", "echo", false, true},
        {"space", "space", true, true},
        {"echo", "echo", true, true},     // on but not shown: only shown
    };
    for (const Step& s : steps) {
        rig.click(std::string("simple.fxChip") + s.chip);
        rig.ui.mouseMove(ImVec2(5, 5)); // no chip hovered
        rig.frame();
        EXPECT_EQ(rig.simple().soundPage().openEffect, s.open) << s.chip;
        // The open chip is lighter and ringed when on, apart from a chip
        // toggled on; the detail area names the effect its faders shape.
        const std::string open = std::string("simple.fxChip") + s.open;
        const std::string other = std::string("simple.fxChip") + (s.open == std::string("space") ? "echo" : "space");
        const bool openOn = s.open == std::string("space") ? s.spaceOn : s.echoOn;
        const bool otherOn = s.open == std::string("space") ? s.echoOn : s.spaceOn;
        EXPECT_EQ(rig.drewColourIn(open, lumo::ui::palette(lumo::ui::Col::OpenFill)), openOn) << s.chip;
        EXPECT_EQ(rig.drewColourIn(open, lumo::ui::palette(lumo::ui::Col::OpenRing)), openOn) << s.chip;
        EXPECT_FALSE(rig.drewColourIn(other, lumo::ui::palette(lumo::ui::Col::OpenFill))) << s.chip;
        EXPECT_EQ(rig.drewColourIn(other, lumo::ui::palette(lumo::ui::Col::Accent)), otherOn) << s.chip;
        const auto& entry = effectEntry(s.open);
        EXPECT_EQ(rig.textIn("simple.fxCaption", 2), entry.name) << s.chip;
        std::string description;
        for (const char* c = entry.description; *c != 0; ++c)
            if (*c != ' ') description += *c;
        EXPECT_EQ(rig.textIn("simple.fxCaption", 1), description) << s.chip;
        EXPECT_EQ(pickOf(rig.sound(), "space")->on, s.spaceOn) << s.chip;
        EXPECT_EQ(pickOf(rig.sound(), "echo")->on, s.echoOn) << s.chip;
        EXPECT_EQ(rig.param(static_cast<int>(space.bypassRow)), s.spaceOn ? 0.0f : 1.0f) << s.chip;
        EXPECT_EQ(rig.param(static_cast<int>(echo.bypassRow)), s.echoOn ? 0.0f : 1.0f) << s.chip;
    }

    // The amount fader of the open effect sets its mix.
    rig.click("simple.fxAmount", 0.995f);
    EXPECT_FLOAT_EQ(pickOf(rig.sound(), "echo")->amount, 1.0f);
    EXPECT_FLOAT_EQ(rig.param(static_cast<int>(echo.mixRow)), 1.0f);
    rig.click("simple.fxCharacter", 0.005f);
    EXPECT_FLOAT_EQ(pickOf(rig.sound(), "echo")->variantPosition, 0.0f);
}

TEST(SimpleSoundPage, DriversDroppedOnControlsMakeLanesButNotOnToneShape) {
    SimpleRig rig;
    rig.dragDriver("simple.characterTray", 0, "simple.character.tone");
    EXPECT_TRUE(hasLane(rig.simple().lanes().listLanes(), inst::ParamRow::filt_cutoff, 0));

    rig.dragDriver("simple.characterTray", 1, "simple.character.density");
    EXPECT_TRUE(hasLane(rig.simple().lanes().listLanes(), inst::ParamRow::osc1_detune, 1));

    rig.click("simple.fxChipspace");
    rig.dragDriver("simple.characterTray", 2, "simple.fxAmount");
    EXPECT_TRUE(hasLane(rig.simple().lanes().listLanes(), effectEntry("space").mixRow, 2));

    // Tone Shape has no amount: nothing accepts the driver there.
    rig.click("simple.fxChiptone_shape");
    EXPECT_EQ(rig.simple().soundPage().openEffect, "tone_shape");
    const std::size_t routings = rig.routings().size();
    const std::size_t lanes = rig.simple().lanes().listLanes().size();
    rig.dragDriver("simple.characterTray", 3, "simple.fxAmount");
    EXPECT_EQ(rig.routings().size(), routings);
    EXPECT_EQ(rig.simple().lanes().listLanes().size(), lanes);
}

TEST(SimpleSoundPage, ReportsADropOnlyWhenADriverLandsOnAControl) {
    EditorRig rig;
    inst::SimpleSound sound(&rig.store, &rig.session.tracked());
    inst::MovementLanes lanes(&rig.store, &rig.session.tracked(), &rig.synthView);
    lumo::editor::SimpleSoundPage page;
    std::map<std::string, Rect, std::less<>> areas;
    lumo::editor::EditorContext context = rig.view->context();
    context.areas = &areas;
    int reports = 0;
    auto frame = [&] {
        rig.ui.frame([&](ImDrawList*) { reports += page.draw(Rect{20, 20, 1160, 800}, context, sound, lanes) ? 1 : 0; });
    };
    auto centre = [&](const char* name) {
        const Rect r = areas.at(name);
        return ImVec2(r.x + r.width * 0.5f, r.y + r.height * 0.5f);
    };
    auto gesture = [&](ImVec2 from, ImVec2 to) {
        rig.ui.mouseMove(from);
        frame();
        rig.ui.mouseDown();
        frame();
        rig.ui.mouseMove(ImVec2(from.x + 20, from.y + 15));
        frame();
        rig.ui.mouseMove(to);
        frame();
        frame();
        rig.ui.mouseUp();
        frame();
        frame();
        rig.ui.idle(0.5f);
    };
    frame();
    const Rect tray = areas.at("simple.characterTray");
    const ImVec2 wobble(tray.x + 130.0f, tray.y + tray.height * 0.5f);

    // Clicks and fader drags report nothing.
    rig.ui.mouseMove(centre("simple.fxChipspace"));
    frame();
    rig.ui.mouseDown();
    frame();
    rig.ui.mouseUp();
    frame();
    rig.ui.idle(0.5f);
    gesture(centre("simple.character.density"), centre("simple.character.tone"));
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(pickOf(sound, "space")->on);

    gesture(wobble, centre("simple.character.tone"));
    EXPECT_EQ(reports, 1);
    gesture(wobble, centre("simple.fxAmount"));
    EXPECT_EQ(reports, 2);
    EXPECT_TRUE(hasLane(lanes.listLanes(), effectEntry("space").mixRow, 0));
}

TEST(SimpleView, ResetAllKeepsTheTimbreAndCentresTheRest) {
    SimpleRig rig;
    rig.click("simple.timbre1");
    const std::string timbre = rig.sound().timbreName();
    rig.click("simple.character.tone", 0.995f);
    rig.click("simple.soundMap", 0.9f, 0.9f);
    rig.click("simple.fxChipgrit");
    ASSERT_TRUE(pickOf(rig.sound(), "grit")->on);

    rig.click("simple.reset");
    EXPECT_EQ(rig.sound().timbreName(), timbre);
    EXPECT_FLOAT_EQ(characterOf(rig.sound(), "tone"), 0.5f);
    EXPECT_FLOAT_EQ(characterOf(rig.sound(), "density"), 0.5f);
    EXPECT_FALSE(rig.sound().soundMapActive());
    EXPECT_FLOAT_EQ(rig.sound().brightness(), 0.5f);
    for (const auto& p : rig.sound().effects()) EXPECT_FALSE(p.on) << p.name;
    EXPECT_EQ(rig.param(static_cast<int>(effectEntry("grit").bypassRow)), 1.0f);
    EXPECT_EQ(rig.simple().soundPage().openEffect, "grit"); // the page's own state stays
}

TEST(SimpleView, APresetSavedInSimpleModeCarriesTheBlockAndReloadsIntoTheSameChoices) {
    const auto folder = std::filesystem::temp_directory_path() / "orvanta-editor-tests";
    std::error_code ec;
    std::filesystem::remove_all(folder / "Simple", ec);
    SimpleRig rig;
    rig.click("simple.timbre1");
    rig.click("simple.character.density", 0.995f);
    rig.click("simple.fxChipecho");
    rig.click("simple.fxAmount", 0.005f);
    rig.click("simple.soundMap", 0.2f, 0.3f);
    const inst::SimpleMeta chosen = rig.sound().describe();

    const auto saved = rig.session.saveUserPresetAs("Simple Roundtrip", "Simple");
    ASSERT_EQ(saved.status, 0u) << saved.message;
    ASSERT_TRUE(rig.session.currentIndex().has_value());
    const auto& entry = rig.session.library().presets[*rig.session.currentIndex()];
    lumo::doc::Diagnostics diagnostics;
    const auto bundle = inst::readPresetFile(entry.file, diagnostics);
    ASSERT_TRUE(bundle.has_value());
    ASSERT_TRUE(bundle->patch.savedFromSimple);
    const inst::SimpleMeta& block = bundle->patch.simpleMeta;
    EXPECT_EQ(block.timbreName, chosen.timbreName);
    EXPECT_EQ(block.timbreCategory, chosen.timbreCategory);

    // A fresh sound clears the choices; reopening the file brings them back.
    rig.session.newPatch();
    rig.frame();
    EXPECT_TRUE(rig.sound().timbreName().empty());
    rig.session.openPreset(*bundle);
    rig.frame();
    const inst::SimpleMeta again = rig.sound().describe();
    EXPECT_EQ(again.timbreName, chosen.timbreName);
    EXPECT_EQ(again.timbreCategory, chosen.timbreCategory);
    EXPECT_FLOAT_EQ(characterOf(rig.sound(), "density"), 1.0f);
    EXPECT_FLOAT_EQ(again.padX, chosen.padX);
    EXPECT_FLOAT_EQ(again.padY, chosen.padY);
    EXPECT_EQ(again.padActive, true);
    ASSERT_EQ(again.effects.size(), chosen.effects.size());
    for (std::size_t i = 0; i < again.effects.size(); ++i) {
        EXPECT_EQ(again.effects[i].on, chosen.effects[i].on) << again.effects[i].name;
        EXPECT_FLOAT_EQ(again.effects[i].amount, chosen.effects[i].amount) << again.effects[i].name;
    }
    std::filesystem::remove_all(folder / "Simple", ec);
}

TEST(SimpleView, AnAreaOfFortyUnitsOrLessLeavesThePageNoHeight) {
    EditorRig rig;
    rig.view->context().mode = kSimpleMode;
    for (const float h : {40.0f, 25.0f, 0.0f}) {
        rig.ui.frame([&](ImDrawList*) { rig.view->simple().draw(Rect{10, 10, 800, h}, 0); });
        EXPECT_EQ(rig.view->simple().lastBody().height, 0.0f) << h;
    }
    rig.ui.frame([&](ImDrawList*) { rig.view->simple().draw(Rect{10, 10, 800, 100}, 1); });
    EXPECT_EQ(rig.view->simple().lastBody().height, 60.0f);
}

// The Motion page.
struct MotionRig : SimpleRig {
    MotionRig() {
        view->context().simplePage = lumo::editor::kSimpleMotionPage;
        frame();
    }
};

TEST(SimpleMotionPage, TheFirstTwoLanesStayAndAThirdCanBeRemoved) {
    MotionRig rig;
    EXPECT_TRUE(rig.marked("simple.lane1"));
    EXPECT_FALSE(rig.marked("simple.laneRemove0"));
    EXPECT_FALSE(rig.marked("simple.laneRemove1"));
    // Draw is offered for the brightness (filter cutoff) lane, not for loudness.
    EXPECT_TRUE(rig.marked("simple.laneDraw1"));
    EXPECT_FALSE(rig.marked("simple.laneDraw0"));

    // A driver dropped on the lane list of a new control: a wobble on the brightness lane.
    rig.dragDriver("simple.motionTray", 0, "simple.lane1");
    EXPECT_TRUE(hasLane(rig.simple().lanes().listLanes(), inst::ParamRow::filt_cutoff, 0));
    EXPECT_TRUE(rig.marked("simple.laneDriver1.0"));

    // Add a third lane from the Sound page's density row, then take it away.
    rig.view->context().simplePage = lumo::editor::kSimpleSoundPage;
    rig.frame();
    rig.dragDriver("simple.characterTray", 1, "simple.character.density");
    rig.view->context().simplePage = lumo::editor::kSimpleMotionPage;
    rig.frame();
    const auto lanes = rig.simple().lanes().listLanes();
    ASSERT_GE(lanes.size(), 3u);
    EXPECT_TRUE(rig.marked("simple.laneRemove2"));
    rig.click("simple.laneRemove2");
    EXPECT_FALSE(hasLane(rig.simple().lanes().listLanes(), inst::ParamRow::osc1_detune, 1));

    // Clicking a driver chip takes its movement away.
    rig.click("simple.laneDriver1.0");
    EXPECT_FALSE(hasLane(rig.simple().lanes().listLanes(), inst::ParamRow::filt_cutoff, 0));
}

TEST(SimpleMotionPage, ShapeSegmentsDrawAndAmountChangeTheLanes) {
    MotionRig rig;
    // Lane 0 (loudness): the third segment is "Pluck".
    rig.click("simple.laneShape0", 2.5f / 6.0f);
    EXPECT_EQ(rig.simple().lanes().listLanes()[0].shape, inst::kShapePluck);

    // Draw on a steady brightness lane first makes it a swell, then asks for the editor.
    rig.view->movement().close();
    ASSERT_EQ(rig.simple().lanes().listLanes()[1].shape, inst::kShapeNone);
    EXPECT_FALSE(rig.marked("simple.laneAmount1")); // a steady lane has no amount
    rig.click("simple.laneDraw1");
    EXPECT_EQ(rig.simple().lanes().listLanes()[1].shape, inst::kShapeSwell);
    // The movement editor took the request up for the cutoff (the harness's
    // idle frame, which draws no view, has closed the popup again).
    EXPECT_EQ(rig.view->movement().row(), static_cast<std::uint32_t>(inst::ParamRow::filt_cutoff));
    rig.view->movement().close();
    rig.frame();

    rig.click("simple.laneAmount1", 0.005f);
    EXPECT_NEAR(rig.simple().lanes().listLanes()[1].amount, 0.0f, 0.01f);
}

TEST(SimpleMotionPage, TheAddLaneMenuListsOnlyMissingLanesInTableOrder) {
    const auto& table = inst::movementLaneTable;
    std::vector<inst::LaneState> list;
    auto ids = [&] {
        std::vector<std::uint32_t> out;
        for (const auto& item : lumo::editor::addLaneItems(list)) {
            EXPECT_EQ(item.label, table[item.id].name);
            out.push_back(item.id);
        }
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    list.push_back(inst::makeLaneState({table[0].kind, table[0].row}, inst::kShapeNone));
    list.push_back(inst::makeLaneState({table[5].kind, table[5].row}, inst::kShapeSwell));
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{1, 2, 3, 4, 6, 7}));
    list.clear();
    for (const auto& row : table) list.push_back(inst::makeLaneState({row.kind, row.row}, inst::kShapeSwell));
    EXPECT_TRUE(ids().empty());

    // Choosing a row in the menu makes its lane a swell.
    MotionRig rig;
    const Rect add = rig.area("simple.addLane");
    editortest::pressRelease(rig, ImVec2(add.x + add.width * 0.5f, add.y + add.height * 0.5f));
    const auto before = rig.simple().lanes().listLanes();
    ASSERT_EQ(before.size(), 2u);
    // The first row of the open menu is the first missing lane.
    const auto items = lumo::editor::addLaneItems(before);
    ASSERT_FALSE(items.empty());
    const ImVec2 firstRow(add.x + 30.0f, add.y + add.height + 14.0f);
    editortest::pressRelease(rig, firstRow);
    const auto after = rig.simple().lanes().listLanes();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2].key.row, table[items[0].id].row);
    EXPECT_EQ(after[2].shape, inst::kShapeSwell);
}

TEST(SimpleMotionPage, LaneLabelsAndTheNoteEnvelope) {
    EXPECT_EQ(lumo::editor::laneLabel({0, static_cast<std::uint32_t>(lumo::instrument::kNoParam)}), "Loudness");
    EXPECT_EQ(lumo::editor::laneLabel({1, static_cast<std::uint32_t>(inst::ParamRow::filt_cutoff)}), "Brightness");
    EXPECT_EQ(lumo::editor::laneLabel({1, static_cast<std::uint32_t>(lumo::instrument::kNoParam)}), "Lane");
    EXPECT_EQ(lumo::editor::laneLabel({1, 53}), inst::paramDefs[53].name);

    inst::EnvelopeShape env;
    env.delay = 0.1f;
    env.attack = 0.0f;
    env.hold = 0.2f;
    env.decay = 0.4f;
    env.sustain = 0.25f;
    struct Case {
        float t;
        float want;
    };
    // An attack of 0 jumps straight to the hold stage.
    for (const Case c : {Case{0.05f, 0.0f}, Case{0.1f, 0.0f}, Case{0.11f, 1.0f}, Case{0.29f, 1.0f},
                         Case{0.7f, 0.25f}, Case{2.0f, 0.25f}})
        EXPECT_NEAR(lumo::editor::noteEnvelopeLevel(env, c.t), c.want, 1e-6f) << c.t;
    // Straight attack and decay: halfway values.
    env = {};
    env.attack = 1.0f;
    env.decay = 1.0f;
    env.sustain = 0.0f;
    env.decayCurve = -1.0f; // (c + 1) x 1.66 = 0: straight
    EXPECT_NEAR(lumo::editor::noteEnvelopeLevel(env, 0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(lumo::editor::noteEnvelopeLevel(env, 1.5f), 0.5f, 1e-6f);
}

} // namespace

// A drag of a simple control over several frames is one host gesture per row
// it changes: a row's gesture opens at its first change, the values of every
// frame travel inside it, and every one ends with the frame the mouse comes
// up. The first touch, on a sound the simple mode never shaped, rebuilds the
// sound from every choice: those rows are one gesture each too. A click is a
// drag of no length. On the Motion page, a lane's amount drag rewrites the
// loudness envelope every frame, inside the same nine gestures.
TEST(SimpleView, ADragOfASimpleControlIsOneGesturePerRowItChanges) {
    const struct {
        const char* what;
        bool motionPage;
        const char* area;
        float fromX, toX;
        int steps;
        int rebuiltRowsAtLeast;  // rows written besides those the control moves
    } cases[] = {
        {"a drag of the tone fader", false, "simple.character.tone", 0.2f, 0.9f, 8, 20},
        {"a drag on the sound map", false, "simple.soundMap", 0.2f, 0.8f, 6, 20},
        {"a click on the density fader", false, "simple.character.density", 0.8f, 0.8f, 0, 20},
        // Down from the full amount a new lane starts with.
        {"a drag of the loudness lane's amount", true, "simple.laneAmount0", 0.9f, 0.1f, 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimpleRig rig;
        if (c.motionPage) {
            rig.view->context().simplePage = lumo::editor::kSimpleMotionPage;
            rig.frame();
            rig.click("simple.laneShape0", 2.5f / 6.0f);  // Pluck: the lane gets an amount
        }
        rig.drain();
        const Rect r = rig.area(c.area);
        const float y = r.y + r.height * 0.5f;
        const ImVec2 from(r.x + r.width * c.fromX, y), to(r.x + r.width * c.toX, y);
        editortest::pressAt(rig, from);
        editortest::moveInSteps(rig, from, to, c.steps);
        const auto held = rig.drain();
        for (const auto& change : held)
            EXPECT_NE(change.kind, inst::ParamChangeKind::EndGesture) << "ended while the mouse was down: " << change.param;
        editortest::releaseButton(rig);
        // A click's edit comes with the release: its gestures open and end there.
        const auto released = rig.drain();
        ASSERT_FALSE(released.empty());

        std::vector<inst::ParamChange> all = held;
        all.insert(all.end(), released.begin(), released.end());
        const orvanta::test::GestureReport report = orvanta::test::gestureReport(orvanta::test::stepsOf(all));
        EXPECT_TRUE(report.problems.empty()) << orvanta::test::describe(report);
        int mostValues = 0;
        for (const auto& [row, run] : report.runs) {
            EXPECT_EQ(run.begins, 1) << row;
            EXPECT_EQ(run.ends, 1) << row;
            mostValues = std::max(mostValues, run.values);
        }
        EXPECT_GE(static_cast<int>(report.runs.size()), c.rebuiltRowsAtLeast + 1);
        if (c.steps > 0) {
            EXPECT_GE(mostValues, 3) << "several frames' values inside one gesture";
        }

        // Nothing stays open: the editor's end sends nothing more.
        rig.view.reset();
        EXPECT_TRUE(rig.drain().empty());
    }
}

// The host closes the editor in the middle of a simple drag: the gestures the
// drag opened end at once, one end each.
TEST(SimpleView, ClosingTheEditorMidDragEndsItsGestures) {
    SimpleRig rig;
    rig.drain();
    const Rect r = rig.area("simple.character.tone");
    const ImVec2 from(r.x + r.width * 0.3f, r.y + r.height * 0.5f);
    editortest::pressAt(rig, from);
    editortest::moveInSteps(rig, from, ImVec2(from.x + r.width * 0.4f, from.y), 3);
    std::vector<inst::ParamChange> changes = rig.drain();
    ASSERT_FALSE(changes.empty());
    rig.view.reset();  // the mouse still down
    const std::vector<inst::ParamChange> atClose = rig.drain();
    changes.insert(changes.end(), atClose.begin(), atClose.end());
    const orvanta::test::GestureReport report = orvanta::test::gestureReport(orvanta::test::stepsOf(changes));
    EXPECT_TRUE(report.problems.empty()) << orvanta::test::describe(report);
    for (const auto& [row, run] : report.runs) EXPECT_EQ(run.ends, 1) << row;
}

} // namespace simple_view_test
} // namespace
